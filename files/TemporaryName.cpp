#include "TemporaryName.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>
#include <sys/types.h>

namespace {

// Keeps a temporary file's name short enough for any file system that allows
// the target's own name.
constexpr qsizetype kMaxBaseInTempName = 200;

QByteArray BaseNameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The letters of a temporary file's name after the stem: mkostemp's own.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// RemoveLeftover() cuts this many bytes by a literal 6, so both must change together.
constexpr qsizetype kSuffixLength = 6;

} // namespace

QByteArray DirectoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray TemporaryPrefix(const QByteArray& target)
{
    // Cut by bytes: targets in one directory sharing their first 200 share a prefix too.
    return "." + BaseNameOf(target).left(kMaxBaseInTempName) + ".ombrel-";
}

QByteArray TemporaryStem(const QByteArray& target)
{
    return DirectoryOf(target) + "/" + TemporaryPrefix(target);
}

QByteArray RandomSuffix()
{
    unsigned char random[kSuffixLength] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(std::rand());
    QByteArray suffix;
    // With 62 letters, byte 63 gives 'b', and the first eight come up slightly more often.
    for (const unsigned char r : random)
        suffix += kLetters[r % (sizeof kLetters - 1)];
    return suffix;
}

bool IsTemporaryName(const char* name, const QByteArray& prefix)
{
    const std::size_t length = std::strlen(name);
    // Length is compared first, so memcmp() stays within name.
    if (length != static_cast<std::size_t>(prefix.size() + kSuffixLength) ||
        std::memcmp(name, prefix.constData(), static_cast<std::size_t>(prefix.size())) != 0)
        return false;
    for (const char* c = name + prefix.size(); *c; ++c)
        if (!std::memchr(kLetters, *c, sizeof kLetters - 1))
            return false;
    return true;
}

bool IsTemporaryName(const QByteArray& name)
{
    constexpr char kMark[] = ".ombrel-";
    const qsizetype mark = name.size() - kSuffixLength - qsizetype(sizeof kMark - 1);
    // At least one byte of the target's name between the dot and the mark.
    if (mark < 2 || !name.startsWith('.') || name.contains('/'))
        return false;
    return IsTemporaryName(name.constData(), name.left(mark) + kMark);
}

// Inode numbers are unique only within one device.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
