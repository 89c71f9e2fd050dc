#include "BackupCopy.h"

#include "ChosenFile.h"
#include "FileCopy.h"
#include "InodeFlags.h"
#include "IoError.h"
#include "RewriteWay.h"
#include "TemporaryName.h"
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

QByteArray BackupTarget(ChosenFile& file)
{
    const QByteArray target = BackupPath(file.resolvedPath());
    struct stat there {};
    if (::lstat(target.constData(), &there) != 0 && errno != ENOENT)
        throw IoError(QStringLiteral("сделать резервную копию"), QFile::decodeName(target), errno);
    if (S_ISDIR(there.st_mode))
        throw IoError(QStringLiteral("сделать резервную копию"), QFile::decodeName(target), EISDIR);
    if (const QString refusal = BackupFolderRefusal(FolderFlags(DirectoryOf(target)), there.st_mode != 0);
        !refusal.isEmpty())
        throw IoError(QStringLiteral("сделать резервную копию"), QFile::decodeName(target), refusal);
    return target;
}

std::unique_ptr<NewFile> BackupCopy(ChosenFile& file)
{
    const QByteArray target = BackupTarget(file);
    const QString shown = QFile::decodeName(target);
    // Someone else's file gets a copy of the user's own (UsersCopy.h).
    const ProtectionsOf usersOwn = UsersCopyOf(file, shown);
    const ProtectionsOf filesOwn{file.descriptor(), file.status(), file.nativePath(), file.inodeFlags()};
    auto copy = CopyOfOpenFile(file.descriptor(), file.status(), file.shownPath(), target, shown,
                               MayGiveOwnerAndGroup(file.status()) ? &filesOwn : &usersOwn);
    // Its sync waits until the rewrite puts it in place: written to disk
    // meanwhile, it costs the run little more than its write.
    copy->startWriteback();
    return copy;
}
