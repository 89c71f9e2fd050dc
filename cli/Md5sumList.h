// The lists md5sum writes and checks: one "DIGEST  NAME" line per file, the
// digest in 32 lower-case hexadecimal digits. A name that holds a backslash, a
// newline or a carriage return is written escaped (\\, \n, \r) on a line that
// begins with a backslash, as md5sum 9 writes it, so that one line is always
// one file and both programs read each other's lists.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The window's digest text ("90015098 3CD24FB0 D6963F7D 28E17F72") as md5sum
// writes it ("900150983cd24fb0d6963f7d28e17f72").
QByteArray Md5sumDigest(const QString& digestText);

// The line for one file, without its line end. name: the name's bytes.
QByteArray Md5sumLine(const QByteArray& digest, const QByteArray& name);

struct Md5sumEntry {
    QByteArray digest; // lower case
    QByteArray name;   // unescaped
};

// One line of a list, without its line end: "DIGEST  NAME", "DIGEST *NAME"
// (binary mode, the same digest here), or the BSD form "MD5 (NAME) = DIGEST";
// each may be escaped. Nothing when the line is none of them.
std::optional<Md5sumEntry> ParseMd5sumLine(const QByteArray& line);

// Empty lines and lines beginning with "#" are passed over, as md5sum does.
bool IsMd5sumComment(const QByteArray& line);

// The name as md5sum -c shows it in "NAME: OK": escaped, behind a backslash,
// only when it holds a newline.
QByteArray CheckedName(const QByteArray& name);
