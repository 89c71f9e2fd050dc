// Files for tests: their bytes, random contents, what a directory holds, and
// the digest the window should show for them.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <random>

#include <sys/stat.h>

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

// Writes a file of exactly these bytes and permission bits, whatever the umask;
// false when it cannot.
[[nodiscard]] inline bool WriteFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every name in a directory, hidden ones included, sorted: a left-over
// temporary or scratch file shows here.
inline QStringList Entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// A digest's 32 hexadecimal digits as the window shows them: upper case, in four
// groups of eight.
inline QString GroupedDigest(const QByteArray& hex)
{
    const QString digits = QString::fromLatin1(hex).toUpper();
    return QStringList{digits.mid(0, 8), digits.mid(8, 8), digits.mid(16, 8), digits.mid(24, 8)}.join(
        QLatin1Char(' '));
}

// The MD5 digest of bytes as the window shows it, worked out by Qt:
// "90015098 3CD24FB0 D6963F7D 28E17F72" for "abc".
inline QString ReferenceDigestText(const QByteArray& bytes)
{
    return GroupedDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
