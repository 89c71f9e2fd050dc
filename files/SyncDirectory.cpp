/*
 * Opens the directory just to fsync it.
 */
#include "SyncDirectory.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int SyncDirectory(const QByteArray& directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    // errno is kept before close(), which may overwrite it.
    const int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}
