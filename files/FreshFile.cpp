#include "FreshFile.h"

#include "IoError.h"
#include "SafeRewrite.h"
#include "Said.h"
#include "SyncDirectory.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"
#include "WholeWrite.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The file being made: unnamed where the file system allows, else under a
// hidden temporary name of the rewrite's pattern, recorded in the state folder
// before it is made, so that the next run removes what a run killed meanwhile
// leaves.
class Making {
public:
    Making(const QByteArray& target, const QString& shownPath) : shownPath_(shownPath)
    {
        fd_ = ::open(DirectoryOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw IoError(Said("files", "создать файл"), shownPath_, errno);
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temporary_ = TemporaryStem(target) + RandomSuffix();
            record_ = std::make_unique<TemporaryRecord>(temporary_, -1, shownPath_);
            fd_ = ::open(temporary_.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) {
                const int error = errno;
                temporary_.clear();
                record_.reset();
                if (error != EEXIST || attempt == 100)
                    throw IoError(Said("files", "создать файл"), shownPath_, error);
            }
        }
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        try {
            record_->noteFile(fd_);
        } catch (...) {
            ::unlink(temporary_.constData());
            ::close(fd_);
            throw;
        }
    }
    ~Making() { discard(); }

    // Removes the file made so far; its record goes only once its name is
    // gone. Returns what could not be removed, as a note for the report.
    QString discard() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        QString note;
        if (!temporary_.isEmpty() && ::unlink(temporary_.constData()) != 0 && errno != ENOENT && record_)
            note = record_->keep(errno);
        temporary_.clear();
        record_.reset();
        return note;
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

    int fd() const { return fd_; }

    // Links the synced file at target, which must be free.
    void link(const QByteArray& target)
    {
        int done = -1;
        if (temporary_.isEmpty()) {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
            done = ::linkat(AT_FDCWD, self, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW);
        } else {
            done = ::link(temporary_.constData(), target.constData());
        }
        if (done != 0)
            throw IoError(Said("files", "создать файл"), shownPath_, errno);
    }

    void close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw IoError(Said("files", "записать файл"), shownPath_, errno);
    }

private:
    QString shownPath_;
    QByteArray temporary_;
    std::unique_ptr<TemporaryRecord> record_; // while temporary_ may stand on disk
    int fd_ = -1;
};

} // namespace

void CreateFresh(const QByteArray& target, const std::uint8_t* data, std::size_t size,
                 const QString& shownPath)
{
    Making file(target, shownPath);
    try {
        if (const int error = WriteWhole(file.fd(), data, size))
            throw IoError(Said("files", "записать файл"), shownPath, error);
        if (::fsync(file.fd()) != 0)
            throw IoError(Said("files", "сохранить на диск файл"), shownPath, errno);
        file.link(target);
        file.close();
    } catch (IoError& error) {
        error.addNote(file.discard());
        throw;
    }
    if (const int error = SyncDirectory(DirectoryOf(target)))
        throw RewriteNotOnDisk(
            Said("files", "сохранить на диск папку"), QFile::decodeName(DirectoryOf(target)),
            Said("files", "%1\nФайл «%2» уже записан целиком, но при отключении питания он может "
                          "не сохраниться.")
                .arg(QString::fromLocal8Bit(std::strerror(error)), shownPath));
}
