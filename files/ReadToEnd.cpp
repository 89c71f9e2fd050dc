/*
 * Drains a descriptor chunk by chunk; on failure the buffer keeps what had come.
 */
#include "ReadToEnd.h"

#include <cerrno>

#include <unistd.h>

bool ReadToEnd(int fd, QByteArray& into, qsizetype limit)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        into.append(chunk, got);
        // Bytes already in into count: with 40 there and limit 100, 61 more fail.
        if (into.size() > limit)
            return false;
    }
}
