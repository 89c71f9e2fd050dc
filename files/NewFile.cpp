#include "NewFile.h"

#include "ChosenFile.h"
#include "IoError.h"
#include "Said.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"
#include "WholeWrite.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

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

// A file system that keeps no owners, modes, ACLs or attributes says so with
// one of these; what it does not keep, no file there has.
bool NotKept(int error)
{
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Whether the open file has extended attributes (any, ACLs included): 0 or 1,
// or -1 with errno set.
int HasAttributes(int fd)
{
    const ssize_t length = ::flistxattr(fd, nullptr, 0);
    if (length < 0)
        return NotKept(errno) ? 0 : -1;
    return length > 0 ? 1 : 0;
}

// Whether the open file's ACL says more than its mode: 0 or 1, or -1 with
// errno set.
int HasExtendedAcl(int fd)
{
    const int extended = ::acl_extended_fd(fd);
    if (extended < 0)
        return NotKept(errno) ? 0 : -1;
    return extended;
}

QString NotKeptText()
{
    return Said("files", "файловая система здесь не сохраняет этого у нового файла, а без этого он "
                         "отличался бы от прежнего");
}

} // namespace

NewFile::NewFile(const QByteArray& target, const ChosenFile& like, const std::uint8_t* data, std::size_t size,
                 const QString& shownPath)
    : NewFile(target, ProtectionsOf{like.descriptor(), like.status(), like.nativePath(), like.inodeFlags()},
              data, size, shownPath)
{
}

bool NotKeptError(int error)
{
    return NotKept(error) || error == EPERM;
}

NewFile::NewFile(const QByteArray& target, const ProtectionsOf& like, const std::uint8_t* data,
                 std::size_t size, const QString& shownPath)
    : target_(target), directory_(DirectoryOf(target)), shownPath_(shownPath),
      rules_(ShareRulesOf(like.status.st_dev))
{
    // The destructor does not run for a constructor that throws.
    try {
        // Created for the user alone; it gets the file's own rights below,
        // before anyone else could open it by a name. Locked before it has
        // one, and until it is closed, so that no run takes it for a leftover.
        fd_ = ::open(directory_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            (void)::flock(fd_, LOCK_EX | LOCK_NB);
            if (::fstat(fd_, &own_) != 0)
                throw IoError(Said("files", "создать временный файл рядом с файлом"), shownPath_, errno);
        } else {
            createNamed();
        }

        KeepInodeFlags(fd_, like.flags, shownPath_); // while it is empty
        if (const int error = WriteWhole(fd_, data, size))
            throw IoError(Said("files", "записать файл"), shownPath_, error);
        if (like.asUsersOwn)
            like.asUsersOwn(fd_);
        else
            takeProtectionsOf(like);
        if (record_)
            record_->noteFile(fd_); // with the owner it now has
    } catch (IoError& error) {
        error.addNote(discard());
        throw;
    } catch (...) {
        discard();
        throw;
    }
}

// Each protection is given only where the new file's differs from the
// original's: a call that would change nothing is not made, so that a file
// system that keeps none of them (FAT through FUSE answers every fchown and
// fchmod with ENOSYS) refuses nothing that cannot differ there.
void NewFile::takeProtectionsOf(const ProtectionsOf& like)
{
    const struct stat& from = like.status;
    const struct stat& mine = own_;
    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits, which the permissions below then give back.
    const bool owned = mine.st_uid != from.st_uid || mine.st_gid != from.st_gid;
    if (owned && ::fchown(fd_, from.st_uid, from.st_gid) != 0)
        throw Refused(Said("files", "задать владельца и группу файла"), errno);
    // Not asked where asking breaks the share, nor of a file gone already.
    const bool asked = like.fd >= 0 && !rules_.noAttributeCalls;
    CopyErrors errors;
    // Those the user may set; ACLs are the permissions' part.
    const int attributes = asked ? HasAttributes(like.fd) : 0;
    if (attributes < 0)
        throw IoError(Said("files", "скопировать расширенные атрибуты в файл"), shownPath_, errno);
    if (attributes > 0 && ::attr_copy_fd(like.name.constData(), like.fd, target_.constData(), fd_, nullptr,
                                         &errors.context) != 0)
        throw Refused(Said("files", "скопировать расширенные атрибуты в файл"), errors.reason());
    // The special bits first; the ACL then sets the rest of the mode.
    if ((owned || (mine.st_mode & 07777) != (from.st_mode & 07777)) &&
        ::fchmod(fd_, from.st_mode & 07777) != 0)
        throw Refused(Said("files", "задать права доступа файла"), errno);
    // An ACL of the original's, or one the new file took from its folder's
    // default ACL: either way the original's replaces it.
    const int theirs = asked ? HasExtendedAcl(like.fd) : 0;
    const int ours = theirs > 0 || !asked ? 0 : HasExtendedAcl(fd_);
    if (theirs < 0 || ours < 0)
        throw IoError(Said("files", "задать права доступа файла"), shownPath_, errno);
    if ((theirs > 0 || ours > 0) &&
        ::perm_copy_fd(like.name.constData(), like.fd, target_.constData(), fd_, &errors.context) != 0)
        throw Refused(Said("files", "задать права доступа файла"), errors.reason());
}

// A protection the new file was refused: where the file system does not keep
// it, the message says so, since the file would lose it.
IoError NewFile::Refused(const QString& action, int error) const
{
    if (!NotKeptError(error))
        return IoError(action, shownPath_, error);
    return NotKeptHere(action, shownPath_,
                       QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("\n") + NotKeptText());
}

// Without unnamed files (an older kernel, or a file system such as a network
// share or FAT through FUSE that has none), a named one, recorded before it
// is made: created exclusively, so never through a link planted at its name.
void NewFile::createNamed()
{
    if (errno == EACCES || errno == EPERM || errno == EROFS)
        throw NoNewFileHere(Said("files", "создать временный файл рядом с файлом"), shownPath_, errno);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw IoError(Said("files", "создать временный файл рядом с файлом"), shownPath_, errno);
    for (int attempt = 0;; ++attempt) {
        temporary_ = TemporaryStem(target_) + RandomSuffix();
        record_ = std::make_unique<TemporaryRecord>(temporary_, -1, shownPath_);
        fd_ = ::open(temporary_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        const int error = errno;
        record_.reset();
        if (error == EACCES || error == EPERM || error == EROFS)
            throw NoNewFileHere(Said("files", "создать временный файл рядом с файлом"), shownPath_, error);
        if (error != EEXIST || attempt == 100)
            throw IoError(Said("files", "создать временный файл рядом с файлом"), shownPath_, error);
    }
    named_ = true;
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (::fstat(fd_, &own_) != 0)
        throw IoError(Said("files", "создать временный файл рядом с файлом"), shownPath_, errno);
    record_->noteFile(fd_);
}

// Links the unnamed file at name, via its descriptor; errno on failure.
bool NewFile::link(const QByteArray& name)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

void NewFile::startWriteback()
{
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void NewFile::sync()
{
    if (synced_)
        return;
    if (::fsync(fd_) != 0)
        throw failed(Said("files", "сохранить на диск файл"), errno);
    synced_ = true;
}

// An unnamed file takes a free name at once; over a name in use it gets a
// hidden name of its own first, right before the rename: a kill between those
// two calls is the only one that leaves it behind.
void NewFile::put(const std::function<void()>& lastCheck)
{
    sync();
    // Nothing but the name's change comes after it.
    const auto check = [&] {
        // Where an open handle holds the name in place, none of ours is open.
        if (rules_.closeBeforeRename && fd_ >= 0) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0 && errno != EINTR)
                throw failed(Said("files", "записать файл"), errno);
        }
        if (!lastCheck)
            return;
        try {
            lastCheck();
        } catch (IoError& error) {
            error.addNote(discard());
            throw;
        } catch (...) {
            discard();
            throw;
        }
    };
    struct stat there {};
    const bool free = ::lstat(target_.constData(), &there) != 0;
    if (free && errno != ENOENT)
        fail(errno);
    if (!free && S_ISDIR(there.st_mode))
        fail(EISDIR); // as rename() would; and nothing is created
    if (free && !named_) {
        check();
        if (link(target_))
            return;
        if (errno != EEXIST)
            fail(errno);
    }
    takeHiddenName();
    check();
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        fail(errno);
    named_ = false;
    record_.reset();
}

void NewFile::takeHiddenName()
{
    sync();
    for (int attempt = 0; !named_; ++attempt) {
        temporary_ = TemporaryStem(target_) + RandomSuffix();
        try {
            record_ = std::make_unique<TemporaryRecord>(temporary_, fd_, shownPath_);
        } catch (IoError& error) {
            error.addNote(discard());
            throw;
        }
        if (link(temporary_)) {
            named_ = true;
        } else {
            const int error = errno;
            record_.reset();
            if (error != EEXIST || attempt == 100)
                fail(error);
        }
    }
}

void NewFile::fail(int error)
{
    throw failed(Said("files", "заменить файл"), error);
}

NewFile::~NewFile()
{
    discard();
}

void NewFile::setModificationTime(const struct timespec& time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    if (::futimens(fd_, times) != 0)
        throw IoError(Said("files", "задать время изменения файла"), shownPath_, errno);
}

void NewFile::close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw IoError(Said("files", "записать файл"), shownPath_, errno);
}

QString NewFile::discard() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    QString note;
    // Only once the file is gone does its record go: until then the record's
    // lock keeps it from other runs, and the record leads a later run to it.
    if (named_ && ::unlink(temporary_.constData()) != 0 && errno != ENOENT && record_)
        note = record_->keep(errno);
    named_ = false;
    record_.reset();
    return note;
}

IoError NewFile::failed(const QString& action, int error)
{
    IoError failure(action, shownPath_, error);
    failure.addNote(discard());
    return failure;
}
