// Files for tests: their bytes, random contents, and what a directory holds.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <random>

// Random bytes that do not begin with the encrypted-file marker: a plain file
// that happened to begin with it would be taken as encrypted, and the tests
// that want one say so.
inline QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    if (bytes.startsWith("#$#"))
        bytes[0] = 'x';
    return bytes;
}

// A file's bytes; a file that cannot be read gives a text that no expected
// content equals, so that the comparison fails and says why.
inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// Every name in a directory, hidden ones included, sorted: a left-over
// temporary or scratch file shows here.
inline QStringList Entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}
