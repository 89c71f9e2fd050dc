#include "SafeRewrite.h"

#include "ChosenFile.h"
#include "IoError.h"

#include <QFile>

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Keeps a temporary file's name short enough for any file system that allows
// the target's own name.
constexpr qsizetype kMaxBaseInTempName = 200;

QByteArray DirectoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray BaseNameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The letters of a temporary file's name after the stem: mkostemp's own.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr qsizetype kSuffixLength = 6;

// The start of a temporary file's name in the target's directory: hidden,
// named after the target so that one left by a crash is recognisable.
QByteArray TemporaryPrefix(const QByteArray& target)
{
    return "." + BaseNameOf(target).left(kMaxBaseInTempName) + ".ombrel-";
}

QByteArray TemporaryStem(const QByteArray& target)
{
    return DirectoryOf(target) + "/" + TemporaryPrefix(target);
}

QByteArray RandomSuffix()
{
    unsigned char random[kSuffixLength] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(std::rand());
    QByteArray suffix;
    for (const unsigned char r : random)
        suffix += kLetters[r % (sizeof kLetters - 1)];
    return suffix;
}

bool IsTemporaryName(const char* name, const QByteArray& prefix)
{
    const std::size_t length = std::strlen(name);
    if (length != static_cast<std::size_t>(prefix.size() + kSuffixLength) ||
        std::memcmp(name, prefix.constData(), static_cast<std::size_t>(prefix.size())) != 0)
        return false;
    for (const char* c = name + prefix.size(); *c; ++c)
        if (!std::memchr(kLetters, *c, sizeof kLetters - 1))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether what stands at name in the directory dir is one of our own
// temporary files whose run is gone: a regular file of the user's with no
// other name, whose lock (a live run holds it from the file's creation until
// its rename) can be taken. On success the lock is held through fd, until the
// caller closes it.
bool TakeLeftover(int dir, const char* name, struct stat& status, int& fd)
{
    if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_nlink != 1)
        return false;
    // Not blocking: should something else be there by now, a FIFO would hang
    // the open, and another program's lease would too.
    fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && SameFile(opened, status) && S_ISREG(opened.st_mode) &&
        opened.st_uid == ::geteuid() && opened.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    fd = -1;
    return false;
}

// Removes what a killed run left at name, and nothing else. The file is first
// moved to a fresh name of the same kind and removed only if the file that
// arrived there is the one whose lock is held: a name cannot be removed on
// condition of what it holds, and this way a file that took the old name
// after the checks is not lost but put back. The fresh name keeps the pattern,
// so that a run killed in between leaves a leftover the next one removes; no
// other run takes it while the lock is held.
void RemoveLeftover(int dir, const char* name, const QByteArray& prefix)
{
    struct stat status {};
    int fd = -1;
    if (!TakeLeftover(dir, name, status, fd))
        return;
    const QByteArray aside = prefix + RandomSuffix();
    struct stat there {};
    if (::renameat2(dir, name, dir, aside.constData(), RENAME_NOREPLACE) == 0) {
        if (::fstatat(dir, aside.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, status))
            (void)::unlinkat(dir, aside.constData(), 0);
        else
            (void)::renameat2(dir, aside.constData(), dir, name, RENAME_NOREPLACE);
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without renames that keep a name (a network share):
        // the name is looked at once more right before it goes.
        if (::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, status))
            (void)::unlinkat(dir, name, 0);
    }
    ::close(fd);
}

// A run killed with its temporary file named leaves that name behind; the
// next rewrite of the same file removes it. Housekeeping: nothing here fails
// the rewrite.
void RemoveLeftoversOf(const QByteArray& target)
{
    const QByteArray prefix = TemporaryPrefix(target);
    DIR* directory = ::opendir(DirectoryOf(target).constData());
    if (!directory)
        return;
    // Listed first, so that the removals do not disturb the listing.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(directory))
        if (IsTemporaryName(entry->d_name, prefix))
            names.emplace_back(entry->d_name);
    for (const QByteArray& name : names)
        RemoveLeftover(::dirfd(directory), name.constData(), prefix);
    ::closedir(directory);
}

// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// What libacl and libattr report goes to an error context; the first reason
// is kept for the message.
struct CopyErrors {
    error_context context{&CopyErrors::note, nullptr, nullptr};
    int first = 0;

    static void note(error_context* context, const char* /*format*/, ...)
    {
        auto* errors = reinterpret_cast<CopyErrors*>(context);
        if (errors->first == 0)
            errors->first = errno != 0 ? errno : EIO;
    }
    int reason() const { return first != 0 ? first : (errno != 0 ? errno : EIO); }
};

} // namespace

NewFile::NewFile(const QByteArray& target, const ChosenFile& like, const std::uint8_t* data, std::size_t size,
                 const QString& shownPath)
    : NewFile(target, ProtectionsOf{like.descriptor(), like.status(), like.nativePath()}, data, size,
              shownPath)
{
}

NewFile::NewFile(const QByteArray& target, const ProtectionsOf& like, const std::uint8_t* data,
                 std::size_t size, const QString& shownPath)
    : target_(target), directory_(DirectoryOf(target)), shownPath_(shownPath)
{
    // The destructor does not run for a constructor that throws.
    try {
        RemoveLeftoversOf(target_);
        // Created for the user alone; it gets the file's own rights below,
        // before anyone else could open it by a name. Locked before it has
        // one, and until it is closed, so that no other run takes it for a
        // leftover; a file system without locks has no removal of leftovers
        // either.
        fd_ = ::open(directory_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            (void)::flock(fd_, LOCK_EX | LOCK_NB);
        else
            createNamed();

        if (const int error = WriteAll(fd_, data, size))
            throw IoError(QStringLiteral("записать файл"), shownPath_, error);
        const struct stat& from = like.status;
        // The owner first: changing it clears the set-user-ID and set-group-ID
        // bits, which the permissions below then give back.
        if (::fchown(fd_, from.st_uid, from.st_gid) != 0)
            throw IoError(QStringLiteral("задать владельца и группу файла"), shownPath_, errno);
        CopyErrors errors;
        // Those the user may set; ACLs are the permissions' part.
        if (::attr_copy_fd(like.name.constData(), like.fd, target_.constData(), fd_, nullptr,
                           &errors.context) != 0)
            throw IoError(QStringLiteral("скопировать расширенные атрибуты в файл"), shownPath_,
                          errors.reason());
        // The special bits first; the ACL then sets the rest of the mode.
        if (::fchmod(fd_, from.st_mode & 07777) != 0)
            throw IoError(QStringLiteral("задать права доступа файла"), shownPath_, errno);
        if (::perm_copy_fd(like.name.constData(), like.fd, target_.constData(), fd_, &errors.context) != 0)
            throw IoError(QStringLiteral("задать права доступа файла"), shownPath_, errors.reason());
        if (::fsync(fd_) != 0)
            throw IoError(QStringLiteral("сохранить на диск файл"), shownPath_, errno);
    } catch (...) {
        discard();
        throw;
    }
}

// Without unnamed files (an older kernel, or a file system such as a network
// share that has none), a named one: mkostemp creates it exclusively, so never
// through a link planted at its name. Another run removing leftovers may take
// the name in the moment before it is locked; then it is no longer this run's,
// and another is made.
void NewFile::createNamed()
{
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
    for (int attempt = 0;; ++attempt) {
        temporary_ = TemporaryStem(target_) + "XXXXXX";
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
        const bool taken = ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat mine {};
        struct stat there {};
        if (!taken) {
            // Should the name not be found to be this file's, it is left:
            // better a leftover for the next run than another's file gone.
            if (::fstat(fd_, &mine) != 0)
                throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
            const bool gone = ::lstat(temporary_.constData(), &there) != 0;
            if (gone && errno != ENOENT)
                throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
            if (!gone && SameFile(mine, there)) {
                named_ = true;
                return;
            }
        }
        ::close(fd_);
        fd_ = -1;
        if (attempt == 100)
            throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, EEXIST);
    }
}

// Links the unnamed file at name, via its descriptor; errno on failure.
bool NewFile::link(const QByteArray& name)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file takes a free name at once; over a name in use it gets a
// hidden name of its own first, right before the rename: a kill between those
// two calls is the only one that leaves it behind.
void NewFile::put()
{
    const auto fail = [this](int error) {
        discard();
        return IoError(QStringLiteral("заменить файл"), shownPath_, error);
    };
    struct stat there {};
    const bool free = ::lstat(target_.constData(), &there) != 0;
    if (free && errno != ENOENT)
        throw fail(errno);
    if (!free && S_ISDIR(there.st_mode))
        throw fail(EISDIR); // as rename() would; and nothing is created
    if (free && !named_) {
        if (link(target_))
            return;
        if (errno != EEXIST)
            throw fail(errno);
    }
    for (int attempt = 0; !named_; ++attempt) {
        temporary_ = TemporaryStem(target_) + RandomSuffix();
        if (link(temporary_))
            named_ = true;
        else if (errno != EEXIST || attempt == 100)
            throw fail(errno);
    }
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        throw fail(errno);
    named_ = false;
}

void NewFile::close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw IoError(QStringLiteral("записать файл"), shownPath_, errno);
}

void NewFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (named_)
        ::unlink(temporary_.constData());
    named_ = false;
}

void SyncDirectory(const QByteArray& directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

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

void SafeRewrite(const QString& path, const struct stat& original, const std::uint8_t* data, std::size_t size)
{
    ChosenFile file(QFile::encodeName(path), path, ChosenFile::Access::ReadWrite);
    if (file.status().st_dev != original.st_dev || file.status().st_ino != original.st_ino)
        throw IoError(QStringLiteral("записать файл"), path,
                      QStringLiteral("файл был заменён другим во время работы"));
    SafeRewrite(file, data, size);
}
