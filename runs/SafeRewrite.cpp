#include "SafeRewrite.h"

#include "IoError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps a temporary file's name short enough for any file system that allows
// the target's own name.
constexpr qsizetype kMaxBaseInTempName = 200;

QByteArray directoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray baseNameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The temporary file: hidden, beside the target, named after it so that one
// left by a crash is recognisable. mkostemp creates it exclusively (so never
// through a link planted at its name), readable by the user alone, and tries
// other names while one is taken.
int createTemporary(const QByteArray& target, QByteArray& tempPath, const QString& shownPath)
{
    tempPath = directoryOf(target) + "/." + baseNameOf(target).left(kMaxBaseInTempName) + ".ombrel-XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        throw IoError(QStringLiteral("создать временный файл рядом с файлом"), shownPath, errno);
    return fd;
}

// Returns 0, or the errno of the write that failed.
int writeAll(int fd, const std::uint8_t* data, std::size_t size)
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

// Owner and group as the old file had them, where the system lets us: root can
// give the file to its owner; anyone can give it a group they belong to.
void takeOwnership(int fd, const struct stat& like)
{
    if (::geteuid() == 0 && ::fchown(fd, like.st_uid, like.st_gid) == 0)
        return;
    (void)::fchown(fd, static_cast<uid_t>(-1), like.st_gid);
}

mode_t modeFor(int fd, const struct stat& like)
{
    mode_t mode = like.st_mode & 07777;
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    if (!known || now.st_gid != like.st_gid)
        mode &= static_cast<mode_t>(~(S_IRWXG | S_ISGID));
    if (!known || now.st_uid != like.st_uid)
        mode &= static_cast<mode_t>(~S_ISUID);
    return mode;
}

// Makes the rename itself survive a crash. It comes after the rename, when the
// name already holds the whole new bytes, so it cannot fail the rewrite: a
// report of failure then would keep the path and key in the window and invite
// a second click, which would undo what was done. A directory the user may
// write but not read cannot be opened for this, and is left to the system.
void syncDirectory(const QByteArray& directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

void ReplaceByRename(const QByteArray& target, const struct stat& like, const std::uint8_t* data,
                     std::size_t size, const QString& shownPath)
{
    QByteArray tempPath;
    int fd = createTemporary(target, tempPath, shownPath);
    const auto fail = [&](const QString& action, int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempPath.constData());
        return IoError(action, shownPath, error);
    };

    if (const int error = writeAll(fd, data, size))
        throw fail(QStringLiteral("записать файл"), error);
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    takeOwnership(fd, like);
    if (::fchmod(fd, modeFor(fd, like)) != 0)
        throw fail(QStringLiteral("задать права доступа файла"), errno);
    if (::fsync(fd) != 0)
        throw fail(QStringLiteral("сохранить на диск файл"), errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        throw fail(QStringLiteral("записать файл"), errno);
    if (::rename(tempPath.constData(), target.constData()) != 0)
        throw fail(QStringLiteral("заменить файл"), errno);
    syncDirectory(directoryOf(target));
}

void SafeRewrite(const QByteArray& nativePath, const QString& path, const struct stat& original,
                 const std::uint8_t* data, std::size_t size)
{
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    char* resolved = ::realpath(nativePath.constData(), nullptr);
    if (!resolved)
        throw IoError(QStringLiteral("найти файл"), path, errno);
    const QByteArray target(resolved);
    std::free(resolved);

    struct stat now {};
    if (::stat(target.constData(), &now) != 0)
        throw IoError(QStringLiteral("найти файл"), path, errno);
    if (now.st_dev != original.st_dev || now.st_ino != original.st_ino)
        throw IoError(QStringLiteral("записать файл"), path,
                      QStringLiteral("файл был заменён другим во время работы"));
    ReplaceByRename(target, original, data, size, path);
}
