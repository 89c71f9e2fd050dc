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

#include <fcntl.h>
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

// The temporary file's name: hidden, beside the target, named after it so that
// one left by a crash is recognisable.
QByteArray TemporaryStem(const QByteArray& target)
{
    return DirectoryOf(target) + "/." + BaseNameOf(target).left(kMaxBaseInTempName) + ".ombrel-";
}

QByteArray RandomSuffix()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(std::rand());
    QByteArray suffix;
    for (const unsigned char r : random)
        suffix += kLetters[r % (sizeof kLetters - 1)];
    return suffix;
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
    : target_(target), directory_(DirectoryOf(target)), shownPath_(shownPath)
{
    // The destructor does not run for a constructor that throws.
    try {
        // Created for the user alone; it gets the file's own rights below,
        // before anyone else could open it by a name.
        fd_ = ::open(directory_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // Without unnamed files (an older kernel, or a file system such as
            // a network share that has none), a named one: mkostemp creates it
            // exclusively, so never through a link planted at its name.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
            temporary_ = TemporaryStem(target_) + "XXXXXX";
            fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
            if (fd_ < 0)
                throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, errno);
            named_ = true;
        }

        if (const int error = WriteAll(fd_, data, size))
            throw IoError(QStringLiteral("записать файл"), shownPath_, error);
        const struct stat& from = like.status();
        // The owner first: changing it clears the set-user-ID and set-group-ID
        // bits, which the permissions below then give back.
        if (::fchown(fd_, from.st_uid, from.st_gid) != 0)
            throw IoError(QStringLiteral("задать владельца и группу файла"), shownPath_, errno);
        const QByteArray fromName = QFile::encodeName(like.shownPath());
        CopyErrors errors;
        // Those the user may set; ACLs are the permissions' part.
        if (::attr_copy_fd(fromName.constData(), like.descriptor(), target_.constData(), fd_, nullptr,
                           &errors.context) != 0)
            throw IoError(QStringLiteral("скопировать расширенные атрибуты в файл"), shownPath_,
                          errors.reason());
        // The special bits first; the ACL then sets the rest of the mode.
        if (::fchmod(fd_, from.st_mode & 07777) != 0)
            throw IoError(QStringLiteral("задать права доступа файла"), shownPath_, errno);
        if (::perm_copy_fd(fromName.constData(), like.descriptor(), target_.constData(), fd_,
                           &errors.context) != 0)
            throw IoError(QStringLiteral("задать права доступа файла"), shownPath_, errors.reason());
        if (::fsync(fd_) != 0)
            throw IoError(QStringLiteral("сохранить на диск файл"), shownPath_, errno);
    } catch (...) {
        discard();
        throw;
    }
}

NewFile::~NewFile()
{
    if (exchanged_)
        undo();
    discard();
}

// An unnamed file gets its hidden name here, at the last moment; from now
// until the rename a kill would leave it behind. Either way the descriptor is
// closed before the rename, so that a failed close (a late write error of the
// file system) still stops the run.
void NewFile::name()
{
    if (!named_) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        for (int attempt = 0; !named_; ++attempt) {
            temporary_ = TemporaryStem(target_) + RandomSuffix();
            if (::linkat(AT_FDCWD, self, AT_FDCWD, temporary_.constData(), AT_SYMLINK_FOLLOW) == 0)
                named_ = true;
            else if (errno != EEXIST || attempt == 100) {
                const int error = errno;
                discard();
                throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath_, error);
            }
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        discard();
        throw IoError(QStringLiteral("записать файл"), shownPath_, error);
    }
}

void NewFile::put()
{
    name();
    if (::rename(temporary_.constData(), target_.constData()) != 0) {
        const int error = errno;
        discard();
        throw IoError(QStringLiteral("заменить файл"), shownPath_, error);
    }
    named_ = false;
}

void NewFile::exchange()
{
    // Swapping names would put a directory at the temporary name and this file
    // in its place, where a rename refuses; an absent file has nothing to keep.
    struct stat there {};
    if (::lstat(target_.constData(), &there) != 0) {
        if (errno == ENOENT) {
            put();
            return;
        }
        const int error = errno;
        discard();
        throw IoError(QStringLiteral("заменить файл"), shownPath_, error);
    }
    if (S_ISDIR(there.st_mode)) {
        discard();
        throw IoError(QStringLiteral("заменить файл"), shownPath_, EISDIR);
    }
    name();
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) == 0) {
        exchanged_ = true; // the temporary name now holds what was there
        return;
    }
    // A file system that cannot swap names can still replace one.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::rename(temporary_.constData(), target_.constData()) == 0) {
            named_ = false;
            return;
        }
    }
    const int error = errno;
    discard();
    throw IoError(QStringLiteral("заменить файл"), shownPath_, error);
}

void NewFile::undo()
{
    if (!exchanged_)
        return;
    exchanged_ = false;
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) != 0)
        named_ = false; // what was there stays aside rather than be removed
    discard();
}

void NewFile::forget()
{
    if (!exchanged_)
        return;
    exchanged_ = false;
    discard();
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

void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, NewFile* backup)
{
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    NewFile content(file.resolvedPath(), file, data, size, file.shownPath());
    file.checkUnchanged();
    if (backup)
        backup->exchange();
    try {
        content.put();
    } catch (...) {
        if (backup)
            backup->undo();
        throw;
    }
    if (backup)
        backup->forget();
    // The backup lies in the same directory: one sync keeps both renames.
    SyncDirectory(content.directory());
}

void SafeRewrite(const QString& path, const struct stat& original, const std::uint8_t* data, std::size_t size)
{
    ChosenFile file(path, ChosenFile::Access::ReadWrite);
    if (file.status().st_dev != original.st_dev || file.status().st_ino != original.st_ino)
        throw IoError(QStringLiteral("записать файл"), path,
                      QStringLiteral("файл был заменён другим во время работы"));
    SafeRewrite(file, data, size);
}
