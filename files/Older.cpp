#include "Older.h"

#include "IoError.h"
#include "NewFile.h"

#include <cerrno>
#include <cstdint>
#include <vector>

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
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status_.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got =
                ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            done += static_cast<std::size_t>(got);
        }
        NewFile back(target_, ProtectionsOf{fd_, status_, target_}, bytes.data(), bytes.size(), shownPath_);
        back.setModificationTime(status_.st_mtim);
        back.put();
    } catch (...) {
    }
}
