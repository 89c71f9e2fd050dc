#include "MemoryFolder.h"

#include "IoError.h"
#include "Said.h"
#include "StateFolder.h"
#include "StateSweep.h"
#include "TemporaryName.h"
#include "WholeWrite.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr char kFolderStem[] = "/ombrel-edit-";
constexpr char kRecordPrefix[] = "memory-folder-";
// A record is a line "device inode" and the folder's path after it; nothing
// longer is ours.
constexpr qsizetype kMaxRecord = 8192;

QString Shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

bool OnTmpfs(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// Everything in the open folder fd but the entry named except, folders in it
// too; symbolic links are removed, never followed. Best effort: what is left
// makes the folder's own removal fail, and the record stays for the next run.
void RemoveContents(int fd, const QByteArray& except = {})
{
    const int listing = ::dup(fd);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            except != entry->d_name)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int inner = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                RemoveContents(inner);
                ::close(inner);
            }
            (void)::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            (void)::unlinkat(fd, name.constData(), 0);
        }
    }
}

// The folder at path with everything in it, when it is the open folder fd.
bool RemoveFolder(int fd, const QByteArray& path)
{
    RemoveContents(fd);
    return ::rmdir(path.constData()) == 0 || errno == ENOENT;
}

QByteArray RecordText(const struct stat& folder, const QByteArray& path)
{
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 "\n", static_cast<std::uint64_t>(folder.st_dev),
                  static_cast<std::uint64_t>(folder.st_ino));
    return QByteArray(line) + path;
}

// A record appears under its name whole and already locked: made unnamed,
// locked, written, then linked. Without unnamed files it is named from the
// start and locked at once; a cleaner that comes in between finds it empty.
void WriteRecord(const QByteArray& state, const QByteArray& text, int& fd, QByteArray& name)
{
    const QString writing = Said("files", "записать в папку состояния");
    fd = ::open(state.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        name = state + '/' + kRecordPrefix + "XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            throw IoError(writing, Shown(state), errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        WriteWhole(fd, text.constData(), static_cast<std::size_t>(text.size())) != 0) {
        const int error = errno;
        if (!unnamed)
            ::unlink(name.constData());
        throw IoError(writing, Shown(state), error);
    }
    if (!unnamed)
        return;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0;; ++attempt) {
        name = state + '/' + kRecordPrefix + RandomSuffix();
        if (::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST || attempt == 100)
            throw IoError(writing, Shown(state), errno);
    }
}

// Removes the folder a record names, when the record's run is gone. Returns
// the folder removed, empty when none was.
QByteArray FinishRecord(int state, const char* name)
{
    const int fd = ::openat(state, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray removed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        QByteArray text(kMaxRecord, '\0');
        const ssize_t got = ::pread(fd, text.data(), static_cast<std::size_t>(text.size()), 0);
        text.truncate(got > 0 ? got : 0);
        const qsizetype lineEnd = text.indexOf('\n');
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        const QByteArray path = lineEnd > 0 ? text.mid(lineEnd + 1) : QByteArray();
        bool keep = false;
        if (!path.isEmpty() &&
            std::sscanf(text.left(lineEnd).constData(), "%" SCNu64 " %" SCNu64, &device, &inode) == 2) {
            const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat there {};
            if (folder >= 0 && ::fstat(folder, &there) == 0 && there.st_dev == device &&
                there.st_ino == inode && there.st_uid == ::geteuid() && OnTmpfs(folder)) {
                if (RemoveFolder(folder, path))
                    removed = path;
                else
                    keep = true; // tried again by the next run
            }
            if (folder >= 0)
                ::close(folder);
        }
        // Whatever else the record names (nothing, or another folder by now)
        // is not this run's to remove.
        if (!keep)
            (void)::unlinkat(state, name, 0);
    }
    ::close(fd);
    return removed;
}

} // namespace

std::vector<QByteArray> MemoryFolderBases()
{
    std::vector<QByteArray> bases;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        bases.emplace_back(runtime);
    bases.emplace_back("/dev/shm");
    return bases;
}

MemoryFolder::MemoryFolder(const std::vector<QByteArray>& bases)
{
    QStringList refused;
    for (const QByteArray& base : bases) {
        const int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            refused << QStringLiteral("%1: %2").arg(Shown(base),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        const bool memory = OnTmpfs(fd);
        ::close(fd);
        if (!memory) {
            refused << Said("files", "%1: не файловая система в памяти (tmpfs)").arg(Shown(base));
            continue;
        }
        // mkdtemp makes the folder 0700 and never takes one that is there.
        QByteArray path = base + kFolderStem + "XXXXXX";
        if (!::mkdtemp(path.data())) {
            refused << QStringLiteral("%1: %2").arg(Shown(base),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        fd_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Checked again on the folder itself: another file system may be
        // mounted inside the base.
        if (fd_ < 0 || !OnTmpfs(fd_)) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            ::rmdir(path.constData());
            refused << Said("files", "%1: не файловая система в памяти (tmpfs)").arg(Shown(path));
            continue;
        }
        path_ = path;
        break;
    }
    if (path_.isEmpty())
        throw IoError(Said("files", "создать папку в памяти для открытого текста"), QStringLiteral("tmpfs"),
                      Said("files", "нет файловой системы в памяти, а на диск открытый текст не пишется (") +
                          refused.join(QStringLiteral("; ")) + QLatin1Char(')'));
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            throw IoError(Said("files", "открыть папку"), Shown(path_), errno);
        WriteRecord(StateFolder(), RecordText(st, path_), recordFd_, record_);
    } catch (...) {
        RemoveFolder(fd_, path_);
        ::close(fd_);
        if (recordFd_ >= 0)
            ::close(recordFd_);
        throw;
    }
}

MemoryFolder::~MemoryFolder()
{
    remove();
}

QByteArray MemoryFolder::write(const QByteArray& name, const char* content, std::size_t length)
{
    const QByteArray path = path_ + '/' + name;
    const int fd =
        ::openat(fd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(Said("files", "создать файл"), Shown(path), errno);
    const int error = WriteWhole(fd, content, length);
    if (error != 0) {
        ::close(fd);
        throw IoError(Said("files", "записать файл"), Shown(path), error);
    }
    if (::close(fd) != 0)
        throw IoError(Said("files", "записать файл"), Shown(path), errno);
    return path;
}

std::size_t MemoryFolder::read(const QByteArray& name, char* into, std::size_t capacity)
{
    const QByteArray path = path_ + '/' + name;
    const int fd = ::openat(fd_, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw IoError(Said("files", "открыть файл"), Shown(path), errno);
    std::size_t done = 0;
    int error = 0;
    while (done < capacity) {
        const ssize_t n = ::read(fd, into + done, capacity - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (error != 0)
        throw IoError(Said("files", "прочитать файл"), Shown(path), error);
    return done;
}

void MemoryFolder::keepOnly(const QByteArray& name)
{
    RemoveContents(fd_, name);
    (void)::unlink(record_.constData());
    ::close(recordFd_);
    recordFd_ = -1;
    ::close(fd_);
    fd_ = -1;
}

void MemoryFolder::remove() noexcept
{
    if (fd_ < 0)
        return;
    // The record goes only with the folder: one left behind is removed by the
    // next run.
    if (RemoveFolder(fd_, path_))
        (void)::unlink(record_.constData());
    ::close(fd_);
    fd_ = -1;
    ::close(recordFd_);
    recordFd_ = -1;
}

QStringList RemoveKilledMemoryFolders()
{
    return SweepStateFolder(nullptr, kRecordPrefix, [](const QByteArray&, int dir, const char* name) {
        const QByteArray removed = FinishRecord(dir, name);
        if (removed.isEmpty())
            return QString();
        return Said("files", "удалена папка с открытым текстом, оставленная прерванным редактированием: %1")
            .arg(Shown(removed));
    });
}
