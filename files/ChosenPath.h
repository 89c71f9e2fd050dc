// Which file a run works on: the bytes of its name as the file system knows
// them, and the text that names it in messages.
//
// A name that is not UTF-8 has no text that gives its bytes back: decoding
// turns each stray byte into U+FFFD, and encoding that text again names
// another file (x\xff becomes x\xef\xbf\xbd, the name of a file whose name
// really is "x" and U+FFFD). So the bytes are taken from where the window has
// them (a dropped file's URL, a command-line argument); a path known only as
// text (typed, or from the picker, which hands over text) is looked up by
// listing its folders, and is used only when exactly one file there has a name
// that decodes to it. A path that could name more than one file is refused.
#pragma once

#include <QByteArray>
#include <QString>

struct ChosenPath {
    QByteArray native; // the name to open; empty when there is none
    QString shown;     // the name as the window shows it
    QString refusal;   // when not empty: why no file can be chosen by this name
};

// text is the path as shown; bytes, when not empty, the bytes behind it. Bytes
// that do not decode to text are not taken (they belong to some other text).
ChosenPath ResolveChosenPath(const QString& text, const QByteArray& bytes);
