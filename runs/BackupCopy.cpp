/*
 * Builds the backup's name twice, as bytes and as shown, and hands both to ReplaceByRename. Only
 * IoError ends here; other exceptions reach the caller.
 */
#include "BackupCopy.h"

#include "IoError.h"
#include "SafeRewrite.h"

QString BackupPath(const QString& path)
{
    return path + QStringLiteral(".bak");
}

void BackupCopy(const QByteArray& nativePath, const QString& shownPath, const struct stat& original,
                const std::uint8_t* data, std::size_t size)
{
    try {
        ReplaceByRename(nativePath + ".bak", original, data, size, BackupPath(shownPath));
    } catch (const IoError&) {
        // The run goes on without a backup.
    }
}
