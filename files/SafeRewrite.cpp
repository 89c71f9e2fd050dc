#include "SafeRewrite.h"

#include "BackupCopy.h"
#include "BackupLink.h"
#include "ChosenFile.h"
#include "InPlaceRewrite.h"
#include "NewFile.h"
#include "Older.h"
#include "RewriteWay.h"
#include "SyncDirectory.h"

#include <QFile>

#include <cstring>
#include <memory>

void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                 Backup backup)
{
    if (!RenameKeepsFile(file)) {
        // The inode is rewritten, so its backup must be a copy.
        const std::unique_ptr<NewFile> copy = backup == Backup::Wanted ? BackupCopy(file) : nullptr;
        InPlaceRewrite(file, data, size, side, copy.get());
        return;
    }
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    NewFile content(file.resolvedPath(), file, data, size, file.shownPath());
    // Just before each rename, after the syncs, which take milliseconds: a
    // change made meanwhile by a program that takes no locks stops the run
    // rather than being lost under it.
    const auto unchanged = [&file] { file.checkUnchanged(); };
    std::unique_ptr<Older> older;
    std::unique_ptr<BackupLink> linked;
    if (backup == Backup::Wanted) {
        const QByteArray target = BackupTarget(file);
        older = std::make_unique<Older>(target, QFile::decodeName(target));
        // The rename is about to drop the file's inode: it becomes the backup.
        // The new content is synced first, and takes its hidden name right
        // before the backup's, so that the backup's rename and the file's come
        // back to back: between them the two names are one inode.
        content.sync();
        linked = BackupLink::Make(file, target, *older, unchanged, [&content] { content.takeHiddenName(); });
        if (!linked) {
            // No hard links here: a copy, written while the new content is on
            // its way to disk.
            content.startWriteback();
            const std::unique_ptr<NewFile> copy = BackupCopy(file);
            // Both synced before either is renamed: the copy's sync then takes
            // the file's new bytes, written meanwhile, to disk in the same
            // journal commit, and the file's own sync finds little left to
            // do. The copy is still whole on disk before the file's rename.
            copy->sync();
            content.sync();
            copy->put(unchanged);
            // Closed only once in place, so that nothing stands between its
            // name and its rename; a late write error still stops the run.
            try {
                copy->close();
            } catch (...) {
                older->restore();
                throw;
            }
        }
    }
    try {
        content.put(unchanged);
    } catch (...) {
        if (linked)
            linked->undo();
        else if (older)
            older->restore();
        throw;
    }
    linked.reset();
    // The file's own descriptor closes with content: synced already and in
    // place, it can no longer lose anything.
    // The backup lies in the same directory: one sync keeps both renames.
    if (const int error = SyncDirectory(content.directory()))
        throw RewriteNotOnDisk(
            QStringLiteral("сохранить на диск папку"), QFile::decodeName(content.directory()),
            QStringLiteral("%1\nФайл «%2» уже переписан целиком, но при отключении питания "
                           "его замена может не сохраниться.")
                .arg(QString::fromLocal8Bit(std::strerror(error)), file.shownPath()));
}
