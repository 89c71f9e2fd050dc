#include "BackupCopy.h"

#include "ChosenFile.h"
#include "IoError.h"
#include "RewriteWay.h"
#include "UsersCopy.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace {

constexpr char kBackupSuffix[] = ".bak";

} // namespace

QString BackupPath(const QString& path)
{
    return path + QLatin1String(kBackupSuffix);
}

QByteArray BackupPath(const QByteArray& nativePath)
{
    return nativePath + kBackupSuffix;
}

std::unique_ptr<NewFile> BackupCopy(ChosenFile& file, const std::uint8_t* data, std::size_t size)
{
    const QByteArray target = BackupPath(file.resolvedPath());
    const QString shown = QFile::decodeName(target);
    // What stands in the way (a directory of that name, a name too long) is
    // found before the copy is written; the rest shows when it is put.
    struct stat there {};
    if (::lstat(target.constData(), &there) != 0 && errno != ENOENT)
        throw IoError(QStringLiteral("сделать резервную копию"), shown, errno);
    if (S_ISDIR(there.st_mode))
        throw IoError(QStringLiteral("сделать резервную копию"), shown, EISDIR);
    // Someone else's file gets a copy of the user's own (UsersCopy.h).
    auto copy = MayGiveOwnerAndGroup(file.status())
                    ? std::make_unique<NewFile>(target, file, data, size, shown)
                    : std::make_unique<NewFile>(target, UsersCopyOf(file, shown), data, size, shown);
    // As a copy made by the system keeps it: the copy is of the file as it
    // was last changed, not of the moment of the run.
    copy->setModificationTime(file.status().st_mtim);
    // Its sync waits until the rewrite puts it in place, after the cipher:
    // written to disk meanwhile, it costs the run little more than its write.
    copy->startWriteback();
    return copy;
}
