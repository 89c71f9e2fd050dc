#include "BackupCopy.h"

#include "IoError.h"
#include "SafeRewrite.h"

#include <QFile>

QString BackupPath(const QString& path)
{
    return path + QStringLiteral(".bak");
}

void BackupCopy(const QString& path, const struct stat& original, const std::uint8_t* data, std::size_t size)
{
    const QString backup = BackupPath(path);
    try {
        ReplaceByRename(QFile::encodeName(backup), original, data, size, backup);
    } catch (const IoError&) {
        // The run goes on without a backup.
    }
}
