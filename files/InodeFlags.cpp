#include "InodeFlags.h"

#include "IoError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The flags a user sets on a file and a new file can be given. Not those the
// file system keeps of itself (extents, inline data, encryption, verity) nor
// those that mean something on directories alone; not immutable and
// append-only, which forbid the rewrite.
constexpr unsigned kKept = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                           FS_DAX_FL;

// What a file system without inode flags answers: no such call (FAT, FUSE
// drivers, network shares), or not for this kind of file.
bool NoFlagsHere(int error)
{
    return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The kernel reads and writes an int, whatever the ioctl's number says.
int Get(int fd, unsigned& flags)
{
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
        return errno;
    flags = static_cast<unsigned>(value);
    return 0;
}

int Set(int fd, unsigned flags)
{
    int value = static_cast<int>(flags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0 ? 0 : errno;
}

} // namespace

InodeFlags InodeFlagsOf(int fd, const struct stat& status, const QString& shownPath)
{
    InodeFlags flags;
    if (!S_ISREG(status.st_mode))
        return flags;
    const int error = Get(fd, flags.value);
    if (error != 0 && !NoFlagsHere(error))
        throw IoError(QStringLiteral("узнать флаги файла"), shownPath, error);
    flags.known = error == 0;
    return flags;
}

QString FlagsRefusal(const InodeFlags& flags)
{
    if (!flags.known)
        return {};
    if ((flags.value & FS_IMMUTABLE_FL) != 0)
        return QStringLiteral("файл помечен как неизменяемый (флаг i); изменить его можно, только сняв этот "
                              "флаг (chattr -i)");
    if ((flags.value & FS_APPEND_FL) != 0)
        return QStringLiteral("файл помечен только для дописывания (флаг a); изменить его можно, только сняв "
                              "этот флаг (chattr -a)");
    return {};
}

InodeFlags FolderFlags(const QByteArray& path)
{
    InodeFlags flags;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        return flags; // a folder the user may only pass through
    if (fd < 0)
        throw IoError(QStringLiteral("открыть папку"), QFile::decodeName(path), errno);
    const int error = Get(fd, flags.value);
    ::close(fd);
    if (error != 0 && !NoFlagsHere(error))
        throw IoError(QStringLiteral("узнать флаги папки"), QFile::decodeName(path), error);
    flags.known = error == 0;
    return flags;
}

bool NamesStay(const InodeFlags& folder)
{
    return folder.known && (folder.value & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

QString BackupFolderRefusal(const InodeFlags& folder, bool taken)
{
    if (!folder.known)
        return {};
    const QString instead = QStringLiteral("; без резервной копии файл можно изменить");
    if ((folder.value & FS_IMMUTABLE_FL) != 0)
        return QStringLiteral("папка помечена как неизменяемая (флаг i), в ней не создать копию") + instead;
    if ((folder.value & FS_APPEND_FL) != 0 && taken)
        return QStringLiteral(
                   "папка помечена только для дописывания (флаг a), в ней не заменить прежнюю копию") +
               instead;
    return {};
}

bool KeepInodeFlags(int fd, const InodeFlags& from, const QString& shownPath)
{
    if (!from.known)
        return false;
    const QString setting = QStringLiteral("задать флаги файла");
    unsigned own = 0;
    if (const int error = Get(fd, own)) {
        if (NoFlagsHere(error) && (from.value & kKept) == 0)
            return false;
        throw IoError(setting, shownPath, error);
    }
    // Whatever the new file took from its folder (btrfs and ext4 give a new
    // file some of the folder's flags) gives way to the file's own.
    const unsigned wanted = (own & ~kKept) | (from.value & kKept);
    // Those to clear first: btrfs refuses No_COW on a file that is still
    // marked for compression, as a folder's flag may have marked it.
    const unsigned cleared = own & wanted;
    if (cleared != own)
        if (const int error = Set(fd, cleared))
            throw IoError(setting, shownPath, error);
    if (wanted != cleared)
        if (const int error = Set(fd, wanted))
            throw IoError(setting, shownPath, error);
    return wanted != own;
}
