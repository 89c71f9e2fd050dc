#include "FileCopy.h"

#include "WholeRead.h"

#include <cstdint>

namespace {

// The kernel copies a file's bytes into a buffer that does not start on a
// 64-byte line more slowly: 0.44 ns a byte against 0.12 on a Zen core at 16
// bytes past a line, about a quarter more on this program's test host. A
// QByteArray's bytes come 16 or 32 bytes past one, after its header.
constexpr qsizetype kReadAlignment = 64;

// size uninitialised bytes starting on a 64-byte line: the array is made a
// line longer and its start moved up to the next line, which Qt does by
// moving its start, not the bytes.
QByteArray LineAlignedBytes(qsizetype size)
{
    QByteArray bytes(size + kReadAlignment, Qt::Uninitialized);
    const auto past = static_cast<qsizetype>(reinterpret_cast<std::uintptr_t>(bytes.constData()) %
                                             static_cast<std::uintptr_t>(kReadAlignment));
    bytes.remove(0, (kReadAlignment - past) % kReadAlignment);
    bytes.truncate(size);
    return bytes;
}

} // namespace

// The first read goes to the array's start, on a line. A regular file comes
// whole in it, or in reads of 2 GiB less a page (the most Linux moves in one),
// each a whole number of lines, so the next starts on one too.
QByteArray BytesOf(int fd, const struct stat& status, const QString& shownPath)
{
    QByteArray bytes = LineAlignedBytes(static_cast<qsizetype>(status.st_size));
    ReadWhole(fd, bytes.data(), static_cast<std::size_t>(bytes.size()), shownPath);
    return bytes;
}

std::unique_ptr<NewFile> CopyOfOpenFile(int fd, const struct stat& status, const QString& sourceShown,
                                        const QByteArray& target, const QString& targetShown,
                                        const ProtectionsOf* like)
{
    const QByteArray bytes = BytesOf(fd, status, sourceShown);
    const ProtectionsOf protections =
        like ? *like : ProtectionsOf{fd, status, target, InodeFlagsOf(fd, status, sourceShown)};
    auto copy = std::make_unique<NewFile>(target, protections,
                                          reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size()), targetShown);
    // As a copy made by the system keeps it: the copy is of the file as it
    // was last changed, not of the moment it was made.
    copy->setModificationTime(status.st_mtim);
    return copy;
}
