#include "FileCopy.h"

#include "IoError.h"
#include "Said.h"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

QByteArray BytesOf(int fd, const struct stat& status, const QString& shownPath)
{
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done),
                                    static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IoError(Said("files", "прочитать файл"), shownPath, errno);
        if (got == 0)
            throw IoError(Said("files", "прочитать файл"), shownPath,
                          Said("files", "файл стал короче во время чтения"));
        done += got;
    }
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
