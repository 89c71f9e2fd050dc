#include "ChosenFile.h"

#include "IoError.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ChosenFile::ChosenFile(const QByteArray& nativePath, const QString& shownPath, Access access)
    : path_(shownPath)
{
    const QString opening = QStringLiteral("открыть файл");
    if (access == Access::Read)
        // Without blocking: a pipe put in the file's place since it was found
        // would otherwise hold the window until something writes to it.
        fd_ = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    else
        fd_ = ::open(nativePath.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw IoError(opening, path_, errno);

    // The destructor does not run for a constructor that throws.
    try {
        if (access == Access::ReadWrite && lockedElsewhere())
            throw IoError(opening, path_, QStringLiteral("файл занят другой программой"));
        if (::fstat(fd_, &status_) != 0)
            throw IoError(access == Access::Read ? opening : QStringLiteral("узнать размер файла"), path_,
                          errno);
        if (access == Access::Read) {
            if (!S_ISREG(status_.st_mode))
                throw IoError(opening, path_, EINVAL);
            if (::fcntl(fd_, F_SETFL, 0) != 0) // reads block again, as for any file
                throw IoError(opening, path_, errno);
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    } catch (...) {
        closeQuietly();
        throw;
    }
}

void ChosenFile::readAll(std::uint8_t* into)
{
    std::int64_t done = 0;
    while (done < size()) {
        const ssize_t got = ::pread(fd_, into + done, static_cast<std::size_t>(size() - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IoError(QStringLiteral("прочитать файл"), path_, errno);
        if (got == 0)
            throw IoError(QStringLiteral("прочитать файл"), path_,
                          QStringLiteral("файл стал короче во время чтения"));
        done += got;
    }
}

std::size_t ChosenFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw IoError(QStringLiteral("прочитать файл"), path_, errno);
    }
}

void ChosenFile::close()
{
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is gone even when close() is interrupted.
    if (::close(fd) != 0 && errno != EINTR)
        throw IoError(QStringLiteral("закрыть файл"), path_, errno);
}

void ChosenFile::closeQuietly()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Programs lock files in one of two ways that do not see each other: whole
// files with flock, byte ranges with fcntl. Only a lock held elsewhere refuses
// the file; a file system without locks has nobody to hold one.
bool ChosenFile::lockedElsewhere() const
{
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return true;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0; // the whole file
    return ::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}
