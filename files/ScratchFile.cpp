#include "ScratchFile.h"

#include "ByteSize.h"
#include "IoError.h"
#include "Said.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr char kDirectoryPrefix[] = "ombrel-";
constexpr std::size_t kDirectoryPrefixLength = sizeof kDirectoryPrefix - 1;
constexpr std::size_t kRandomLength = 6; // mkdtemp's XXXXXX

// A cleaner of a later run may lock and remove a directory between its
// mkdtemp() and its lock; a fresh name is then tried. More than a few such
// losses in a row would take many runs starting at once.
constexpr int kDirectoryAttempts = 8;

// The names mkdtemp() gives: the prefix, then six letters or digits.
bool IsScratchDirectoryName(const char* name)
{
    if (std::strncmp(name, kDirectoryPrefix, kDirectoryPrefixLength) != 0)
        return false;
    const char* random = name + kDirectoryPrefixLength;
    std::size_t i = 0;
    for (; random[i] != '\0'; ++i) {
        const char c = random[i];
        if (i == kRandomLength ||
            !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return i == kRandomLength;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Not QDir::tempPath(): that decodes $TMPDIR into text and cleans it as text,
// so bytes the locale cannot decode, or a ".." after a link, no longer name
// the directory the system means, and a missing directory comes back empty.
QByteArray ScratchLocation()
{
    QByteArray location = qgetenv("TMPDIR");
    if (location.isEmpty())
        location = QByteArrayLiteral("/tmp");
    while (location.size() > 1 && location.endsWith('/'))
        location.chop(1);
    return location;
}

ScratchFile::ScratchFile(std::uint64_t length) : location_(ScratchLocation())
{
    makeDirectory();
    // The destructor does not run for a constructor that throws.
    try {
        checkRoom(length);
        struct statfs kind {};
        inMemory_ = ::fstatfs(directoryFd_, &kind) == 0 && kind.f_type == TMPFS_MAGIC;
        fd_ = ::openat(directoryFd_, Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw IoError(Said("files", "создать файл"), path_, errno);
        fileExists_ = true;
    } catch (...) {
        removeQuietly();
        throw;
    }
}

void ScratchFile::makeDirectory()
{
    for (int attempt = 1;; ++attempt) {
        QByteArray pattern = location_ + '/' + kDirectoryPrefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw IoError(Said("files", "создать временную папку"), QFile::decodeName(pattern), errno);
        const QString shown = QFile::decodeName(pattern);
        const bool retry = attempt < kDirectoryAttempts;

        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT && retry) // a cleaner took it
                continue;
            ::rmdir(pattern.constData());
            throw IoError(Said("files", "открыть временную папку"), shown, error);
        }
        // A cleaner holding the lock is about to remove the directory. A file
        // system without flock has nobody to hold one, and no cleaner can
        // take the directory either: the run goes on without its lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            if (retry)
                continue;
            throw IoError(Said("files", "создать временную папку"), shown, EWOULDBLOCK);
        }
        // Locked, but perhaps only after a cleaner removed it; then the name
        // may even be a newer run's directory by now.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0) {
            const int error = errno;
            ::close(fd);
            ::rmdir(pattern.constData());
            throw IoError(Said("files", "открыть временную папку"), shown, error);
        }
        const bool stillThere = ::lstat(pattern.constData(), &named) == 0;
        if (!stillThere && errno != ENOENT) {
            const int error = errno;
            ::close(fd);
            ::rmdir(pattern.constData());
            throw IoError(Said("files", "открыть временную папку"), shown, error);
        }
        if (!stillThere || !SameFile(held, named)) {
            ::close(fd);
            if (retry)
                continue;
            throw IoError(Said("files", "создать временную папку"), shown, ENOENT);
        }

        directoryFd_ = fd;
        nativeDirectory_ = pattern;
        directory_ = shown;
        path_ = QFile::decodeName(nativeDirectory_ + '/' + Name);
        return;
    }
}

namespace {

// The room as people read it, and what to do about it; the exact bytes too
// where the two would read alike.
QString RoomRefusal(std::uint64_t needed, std::uint64_t free)
{
    QString neededText = ByteSize(needed);
    QString freeText = ByteSize(free);
    if (neededText == freeText) {
        const QLocale locale;
        neededText += QStringLiteral(" (%1)").arg(locale.toString(qulonglong(needed)));
        freeText += QStringLiteral(" (%1)").arg(locale.toString(qulonglong(free)));
    }
    return Said("files", "нужно %1, свободно %2. Папку для временного файла задаёт переменная окружения "
                         "TMPDIR: укажите в ней папку, где места больше.")
        .arg(neededText, freeText);
}

} // namespace

// f_bavail is the room the user may fill (root may use a reserve beyond it).
// File systems that report no sizes at all (f_blocks 0) are left to the writes.
void ScratchFile::checkRoom(std::uint64_t length)
{
    struct statvfs room {};
    if (::fstatvfs(directoryFd_, &room) != 0)
        return; // only a forecast: the writes still report a full disk
    const std::uint64_t block = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
    if (room.f_blocks == 0 || block == 0)
        return;
    const std::uint64_t needed = (length / block + (length % block != 0 ? 1 : 0)) * block;
    const std::uint64_t free = std::uint64_t(room.f_bavail) * block;
    if (needed > free)
        throw IoError(Said("files", "разместить временный файл в папке"), QFile::decodeName(location_),
                      RoomRefusal(needed, free));
}

ScratchFile::~ScratchFile()
{
    removeQuietly();
}

void ScratchFile::closeQuietly()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The lock goes last, once the directory is gone: a directory of this run is
// never unlocked while its file is in it, unless the removal failed, and then
// a later run finishes it.
void ScratchFile::removeQuietly()
{
    closeQuietly();
    if (fileExists_)
        ::unlinkat(directoryFd_, Name, 0);
    fileExists_ = false;
    if (directoryFd_ >= 0) {
        ::rmdir(nativeDirectory_.constData());
        ::close(directoryFd_);
    }
    directoryFd_ = -1;
}

void ScratchFile::reserve(std::uint64_t length)
{
    // tmpfs fills the whole reservation with zeros before the first write,
    // which costs a run of 512 MiB over a third of its time, and its writes
    // need no reservation to be cheap; the room was checked all the same.
    if (inMemory_)
        return;
    // Keeping the size leaves the file's length to what is written, whatever
    // the chosen file's size turns out to be while it is copied.
    if (length > 0 && length <= std::uint64_t(std::numeric_limits<off_t>::max()))
        ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(length));
}

void ScratchFile::write(const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without saying why is a full disk.
        if (n <= 0)
            throw IoError(Said("files", "записать файл"), path_, n < 0 ? errno : ENOSPC);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void ScratchFile::finishWriting()
{
    const int fd = fd_;
    fd_ = -1;
    // Some file systems only report a lost write when the file is closed. On
    // Linux the descriptor is gone even when close() is interrupted.
    if (::close(fd) != 0 && errno != EINTR)
        throw IoError(Said("files", "закрыть файл"), path_, errno);
}

void ScratchFile::remove()
{
    closeQuietly();
    if (fileExists_) {
        if (::unlinkat(directoryFd_, Name, 0) != 0)
            throw IoError(Said("files", "удалить файл"), path_, errno);
        fileExists_ = false;
    }
    if (directoryFd_ >= 0) {
        if (::rmdir(nativeDirectory_.constData()) != 0)
            throw IoError(Said("files", "удалить папку"), directory_, errno);
        ::close(directoryFd_);
        directoryFd_ = -1;
    }
}

void RemoveLeftScratchDirectories(const QByteArray& location, const struct stat* keep)
{
    DIR* const listing = ::opendir(location.constData());
    if (listing == nullptr)
        return;
    const int locationFd = ::dirfd(listing);
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (!IsScratchDirectoryName(name))
            continue;
        // Never through a link, and only the user's own: another user's
        // directory is theirs to clean.
        const int fd = ::openat(locationFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        struct stat file {};
        // A live run holds its lock; the lock of a killed one went with its
        // process. Once locked here, no run can be starting in it either (a
        // starting run checks, after taking its lock, that its directory is
        // still there).
        const bool gone = ::fstat(fd, &held) == 0 && S_ISDIR(held.st_mode) && held.st_uid == self &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::fstatat(locationFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          SameFile(held, named);
        if (gone) {
            const bool hasFile = ::fstatat(fd, ScratchFile::Name, &file, AT_SYMLINK_NOFOLLOW) == 0;
            if (!(hasFile && keep != nullptr && SameFile(file, *keep))) {
                if (hasFile)
                    ::unlinkat(fd, ScratchFile::Name, 0);
                // Fails, and keeps the directory, when anything else is in it.
                ::unlinkat(locationFd, name, AT_REMOVEDIR);
            }
        }
        ::close(fd);
    }
    ::closedir(listing);
}
