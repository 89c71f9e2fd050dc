#include "FileCopy.h"

#include "InodeFlags.h"
#include "WholeRead.h"

// SecretBytes start on a page, where the kernel copies into memory fastest. A
// regular file comes whole in the first read, or in reads of 2 GiB less a page
// (the most Linux moves in one), each a whole number of pages, so the next
// starts on one too.
SecretBytes BytesOf(int fd, const struct stat& status, const QString& shownPath)
{
    SecretBytes bytes(static_cast<std::size_t>(status.st_size));
    ReadWhole(fd, bytes.data(), bytes.size(), shownPath);
    return bytes;
}

std::unique_ptr<NewFile> CopyOfOpenFile(int fd, const struct stat& status, const QString& sourceShown,
                                        const QByteArray& target, const QString& targetShown,
                                        const ProtectionsOf* like)
{
    const SecretBytes bytes = BytesOf(fd, status, sourceShown);
    const ProtectionsOf protections =
        like ? *like : ProtectionsOf{fd, status, target, InodeFlagsOf(fd, status, sourceShown)};
    auto copy = std::make_unique<NewFile>(target, protections, bytes.data(), bytes.size(), targetShown);
    // As a copy made by the system keeps it: the copy is of the file as it
    // was last changed, not of the moment it was made.
    copy->setModificationTime(status.st_mtim);
    return copy;
}
