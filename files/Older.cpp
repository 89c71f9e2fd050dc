/*
 * The constructor settles what can be put back at the name: a free name, an open handle, the
 * bytes, or, for a symbolic link or another non-regular file, nothing. restore() acts on that
 * state alone, so the object has to be made before the name is replaced.
 */
#include "Older.h"

#include "FileCopy.h"
#include "IoError.h"
#include "NewFile.h"
#include "ShareRules.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

Older::Older(const QByteArray& target, const QString& shownPath) : target_(target), shownPath_(shownPath)
{
    // Without O_NONBLOCK, a FIFO standing at the name would hang the open.
    fd_ = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        // Nothing there, or a symbolic link, which is replaced, not kept.
        if (errno == ENOENT)
            free_ = true;
        else if (errno != ELOOP)
            throw IoError(QStringLiteral("сохранить прежнюю копию"), shownPath_, errno);
        return;
    }
    if (::fstat(fd_, &status_) != 0) {
        const int error = errno;
        ::close(fd_);
        throw IoError(QStringLiteral("сохранить прежнюю копию"), shownPath_, error);
    }
    if (!S_ISREG(status_.st_mode)) { // not a copy; replaced, not kept
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (!ShareRulesOf(status_.st_dev).closeBeforeRename)
        return;
    try {
        bytes_ = BytesOf(fd_, status_, shownPath_);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    // Kept apart from bytes_, since an older copy of zero bytes has to come back too.
    held_ = true;
    ::close(fd_);
    fd_ = -1;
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
    try {
        if (held_) {
            NewFile back(target_, ProtectionsOf{-1, status_, target_}, bytes_.data(), bytes_.size(),
                         shownPath_);
            // Set before put(), which on such a share closes the descriptor this call needs.
            back.setModificationTime(status_.st_mtim);
            back.put();
        } else if (fd_ >= 0) {
            CopyOfOpenFile(fd_, status_, shownPath_, target_, shownPath_)->put();
        }
    } catch (...) {
    }
}
