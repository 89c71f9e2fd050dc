/*
 * Calls write() again from where the last call stopped until nothing is left.
 */
#include "WholeWrite.h"

#include <cerrno>

#include <unistd.h>

int WriteWhole(int fd, const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Writing zero bytes sets no errno, and retrying could loop forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}
