#include "Older.h"

#include "FileCopy.h"
#include "IoError.h"
#include "Said.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

Older::Older(const QByteArray& target, const QString& shownPath) : target_(target), shownPath_(shownPath)
{
    fd_ = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        // Nothing there, or a symbolic link, which is replaced, not kept.
        if (errno == ENOENT)
            free_ = true;
        else if (errno != ELOOP)
            throw IoError(Said("files", "сохранить прежнюю копию"), shownPath_, errno);
        return;
    }
    if (::fstat(fd_, &status_) != 0) {
        const int error = errno;
        ::close(fd_);
        throw IoError(Said("files", "сохранить прежнюю копию"), shownPath_, error);
    }
    if (!S_ISREG(status_.st_mode)) { // not a copy; replaced, not kept
        ::close(fd_);
        fd_ = -1;
    }
}

Older::~Older()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Older::restore() noexcept
{
    if (free_) {
        ::unlink(target_.constData());
        return;
    }
    if (fd_ < 0)
        return;
    try {
        CopyOfOpenFile(fd_, status_, shownPath_, target_, shownPath_)->put();
    } catch (...) {
    }
}
