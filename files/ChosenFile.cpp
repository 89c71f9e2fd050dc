#include "ChosenFile.h"

#include "IoError.h"
#include "RewriteLock.h"
#include "Said.h"
#include "ShareRules.h"
#include "TemporaryName.h"
#include "WholeRead.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString Busy()
{
    return Said("files", "файл занят другой программой");
}

IoError OpenFailed(const QString& path, int error)
{
    const QString opening = Said("files", "открыть файл");
    return error == EWOULDBLOCK ? IoError(opening, path, Busy()) : IoError(opening, path, error);
}

// The flags of the file open for reading alone as fd, and the status of what
// is open: opened for writing, an immutable or append-only file would only
// fail with EPERM, and on overlayfs a file of the lower layer would be copied
// up, keeping few of its flags. Throws IoError.
InodeFlags FlagsBeforeWriting(int fd, const QString& shown, struct stat& seen)
{
    if (::fstat(fd, &seen) != 0)
        throw OpenFailed(shown, errno);
    return InodeFlagsOf(fd, seen, shown);
}

QString Changed()
{
    return Said("files", "файл изменила или заменила другая программа, пока он был открыт; "
                         "её изменения оставлены как есть");
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ChosenFile::ChosenFile(const QByteArray& nativePath, const QString& shownPath, Access access)
    : path_(shownPath), native_(nativePath)
{
    const QString opening = Said("files", "открыть файл");
    // Without blocking: a pipe put in the file's place since it was found
    // would otherwise hold the window until something writes to it, and a file
    // another program holds a lease on would hold it until the system breaks
    // the lease, to be changed under that program all the same.
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Opened for reading first in either case: a file to be rewritten has its
    // flags read before it is opened for writing, and where it opens for
    // reading only (below), this is the descriptor it keeps.
    fd_ = ::open(native_.constData(), O_RDONLY | kFlags);
    if (fd_ < 0)
        throw OpenFailed(path_, errno);
    struct stat seen {};
    InodeFlags before;
    writable_ = access == Access::ReadWrite;
    // The destructor does not run for a constructor that throws.
    try {
        if (writable_) {
            before = FlagsBeforeWriting(fd_, path_, seen);
            if (const QString refusal = FlagsRefusal(before); !refusal.isEmpty())
                throw IoError(Said("files", "изменить файл"), path_, refusal);
        }
        // Where the file's mount opens no file for writing, the open that
        // would fail is not tried: it costs a round trip to the server.
        bool readOnlyThere = writable_ && ShareRulesOf(seen.st_dev).noOpenForWriting;
        if (writable_ && !readOnlyThere) {
            const int forWriting = ::open(native_.constData(), O_RDWR | kFlags);
            readOnlyThere = forWriting < 0 && errno == EOPNOTSUPP;
            if (!readOnlyThere) {
                if (forWriting < 0)
                    throw OpenFailed(path_, errno);
                closeQuietly();
                fd_ = forWriting;
            }
        }
        if (readOnlyThere) {
            // A file system that opens no existing file for writing (gvfs):
            // the user's right to change the file is asked of it instead, and
            // the file stays open for reading.
            if (::faccessat(AT_FDCWD, native_.constData(), W_OK, AT_EACCESS) != 0 &&
                (errno == EACCES || errno == EPERM || errno == EROFS))
                throw IoError(opening, path_, errno);
            writable_ = false;
        }
        if (access == Access::ReadWrite && LockedElsewhere(fd_, writable_))
            throw IoError(opening, path_, Busy());
        if (::fstat(fd_, &status_) != 0)
            throw IoError(access == Access::Read ? opening : Said("files", "узнать размер файла"), path_,
                          errno);
        // Where the new content will go, found now, as the file was opened.
        if (access == Access::ReadWrite) {
            resolvedPath();
            // Replaced since: the flags of what is open now.
            flags_ = SameFile(seen, status_) ? before : InodeFlagsOf(fd_, status_, path_);
            // On overlayfs the open copied the file up, with few of its
            // flags: the copy, which the backup or the rewrite in place
            // keeps, gets them back, where the user may set them (the owner).
            if ((::geteuid() == 0 || ::geteuid() == status_.st_uid) && KeepInodeFlags(fd_, flags_, path_) &&
                ::fstat(fd_, &status_) != 0)
                throw IoError(Said("files", "узнать размер файла"), path_, errno);
        }
        if (access == Access::Read && !S_ISREG(status_.st_mode))
            throw IoError(opening, path_, EINVAL);
        // Read only once no rewrite of the program's is half way through it.
        if (access == Access::Read)
            (void)WaitForRewrite(fd_);
        if (::fcntl(fd_, F_SETFL, 0) != 0) // reads block again, as for any file
            throw IoError(opening, path_, errno);
        if (access == Access::Read)
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    } catch (...) {
        closeQuietly();
        throw;
    }
}

void ChosenFile::readAll(std::uint8_t* into)
{
    ReadWhole(fd_, into, static_cast<std::size_t>(size()), path_);
}

std::size_t ChosenFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw IoError(Said("files", "прочитать файл"), path_, errno);
    }
}

const QByteArray& ChosenFile::resolvedPath()
{
    if (resolved_.isEmpty()) {
        char* resolved = ::realpath(native_.constData(), nullptr);
        if (!resolved)
            throw IoError(Said("files", "найти файл"), path_, errno);
        resolved_ = QByteArray(resolved);
        std::free(resolved);
    }
    return resolved_;
}

// The file's status now: of the open file, or of its name once it is closed.
struct stat ChosenFile::statusNow()
{
    struct stat now {};
    if (fd_ >= 0 ? ::fstat(fd_, &now) != 0 : ::stat(resolvedPath().constData(), &now) != 0) {
        if (fd_ < 0 && errno == ENOENT)
            throw IoError(Said("files", "заменить файл"), path_, Changed());
        throw IoError(Said("files", "проверить файл"), path_, errno);
    }
    return now;
}

void ChosenFile::checkUnchanged()
{
    // The name first, the open file last: a change made between the two calls
    // shows in the second, and only one made after it and before the caller's
    // next step can pass unseen. A file closed already has its name alone.
    struct stat named {};
    if (::stat(resolvedPath().constData(), &named) != 0) {
        if (errno == ENOENT)
            throw IoError(Said("files", "заменить файл"), path_, Changed());
        throw IoError(Said("files", "проверить файл"), path_, errno);
    }
    if (named.st_dev != status_.st_dev || named.st_ino != status_.st_ino)
        throw IoError(Said("files", "заменить файл"), path_, Changed());
    const struct stat now = fd_ >= 0 ? statusNow() : named;
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino || now.st_size != status_.st_size ||
        !SameTime(now.st_mtim, status_.st_mtim) || !SameTime(now.st_ctim, status_.st_ctim))
        throw IoError(Said("files", "заменить файл"), path_, Changed());
}

void ChosenFile::closeBeforeRename()
{
    if (fd_ >= 0)
        close();
}

void ChosenFile::acceptNewName()
{
    const struct stat now = statusNow();
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino || now.st_size != status_.st_size ||
        !SameTime(now.st_mtim, status_.st_mtim))
        throw IoError(Said("files", "заменить файл"), path_, Changed());
    status_.st_ctim = now.st_ctim;
}

void ChosenFile::close()
{
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is gone even when close() is interrupted.
    if (::close(fd) != 0 && errno != EINTR)
        throw IoError(Said("files", "закрыть файл"), path_, errno);
}

void ChosenFile::closeQuietly()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
