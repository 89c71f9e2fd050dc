/*
 * Fills the caller's buffer with pread calls, each asking only for what is still missing, until
 * nothing is.
 */
#include "WholeRead.h"

#include "IoError.h"
#include "Said.h"

#include <cerrno>

#include <unistd.h>

void ReadWhole(int fd, void* into, std::size_t size, const QString& shownPath)
{
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own offset unmoved; after 30 of 100 bytes, the next call
        // asks for 70 at offset 30.
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IoError(Said("files", "прочитать файл"), shownPath, errno);
        if (got == 0)
            throw IoError(Said("files", "прочитать файл"), shownPath,
                          Said("files", "файл стал короче во время чтения"));
        done += static_cast<std::size_t>(got);
    }
}
