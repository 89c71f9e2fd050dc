// A file's name on a line the command line writes: in md5sum's lists, and at
// the start of every result or message about one file, "NAME: OK",
// "NAME: зашифрован", "ombrel: NAME: reason". A name that would break the line
// is written escaped, as md5sum 9 writes it, so that one line is always one
// file: a backslash, a newline and a carriage return as \\, \n and \r.
#pragma once

#include <QByteArray>

// Whether the name holds a byte that md5sum's lists escape.
bool NeedsEscape(const QByteArray& name);

// The name with those bytes escaped.
QByteArray EscapedName(const QByteArray& name);

// The name as md5sum -c shows it in "NAME: OK", and as every result line and
// message about a file shows it: escaped, behind a backslash, only when it
// holds a newline.
QByteArray NameOnLine(const QByteArray& name);
