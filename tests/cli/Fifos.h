// FIFOs as the slow files of the command line's tests: made, and written to
// once the program has them open.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool MakeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The FIFO's writing end once a reader has it open; -1 if none comes.
inline int OpenWhenRead(const QString& path)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENXIO)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}
