#include "SafeRewrite.h"

#include "ChosenFile.h"
#include "IoError.h"
#include "NewFile.h"
#include "SyncDirectory.h"

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What stood under a name before a new file replaced it, held open so that it
// can be put back, with its protections, if what follows fails; or the note
// that the name was free, so that the new file can be taken off it again.
class Older {
public:
    // Throws IoError when what stands there cannot be kept.
    Older(const QByteArray& target, const QString& shownPath) : target_(target), shownPath_(shownPath)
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
    ~Older()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Older(const Older&) = delete;
    Older& operator=(const Older&) = delete;

    // Puts back what was there. Best effort: the caller is already reporting
    // a failure, and at worst the name holds the whole new copy.
    void restore() noexcept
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
            NewFile back(target_, ProtectionsOf{fd_, status_, target_}, bytes.data(), bytes.size(),
                         shownPath_);
            back.put();
        } catch (...) {
        }
    }

private:
    QByteArray target_;
    QString shownPath_;
    int fd_ = -1;
    struct stat status_ {};
    bool free_ = false;
};

} // namespace

void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, NewFile* backup)
{
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    NewFile content(file.resolvedPath(), file, data, size, file.shownPath());
    // The backup is synced first: the file's own bytes go to disk meanwhile.
    if (backup)
        content.startWriteback();
    file.checkUnchanged();
    std::unique_ptr<Older> older;
    if (backup) {
        older = std::make_unique<Older>(backup->target(), backup->shownPath());
        backup->put();
        // Closed only once in place, so that nothing stands between its name
        // and its rename; a late write error still stops the run.
        try {
            backup->close();
        } catch (...) {
            older->restore();
            throw;
        }
    }
    try {
        content.put();
    } catch (...) {
        if (older)
            older->restore();
        throw;
    }
    // The file's own descriptor closes with content: synced already and in
    // place, it can no longer lose anything.
    // The backup lies in the same directory: one sync keeps both renames.
    SyncDirectory(content.directory());
}
