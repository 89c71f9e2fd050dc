#include "SafeRewrite.h"

#include "BackupCopy.h"
#include "BackupLink.h"
#include "ChosenFile.h"
#include "InPlaceRewrite.h"
#include "NewFile.h"
#include "Older.h"
#include "RewriteWay.h"
#include "Said.h"
#include "ShareRules.h"
#include "SyncDirectory.h"

#include <QFile>

#include <cstring>
#include <future>
#include <memory>
#include <optional>

namespace {

// What would work instead where the backup copy cannot have a protection of
// the file that is rewritten in place: the rewrite itself keeps them all.
QString WithoutBackup()
{
    return Said("files", "резервную копию с защитой файла здесь не сделать; без неё (флажок "
                         "«Сохранить резервную копию» снят, в командной строке --no-backup) файл "
                         "будет переписан на месте со всей своей защитой");
}

// The file needs the in-place way, for why, on a file system that opens no
// file for writing.
IoError InPlaceOnly(const ChosenFile& file, const QString& why)
{
    return IoError(Said("files", "изменить файл"), file.shownPath(),
                   Said("files", "его можно изменить только на месте (%1), а эта файловая система "
                                 "не даёт открыть его для записи")
                       .arg(why));
}

void RewriteInPlace(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                    Backup backup, const QString& why)
{
    if (!file.writable())
        throw InPlaceOnly(file, why);
    // The inode is rewritten, so its backup must be a copy.
    std::unique_ptr<NewFile> copy;
    try {
        if (backup == Backup::Wanted)
            copy = BackupCopy(file);
        InPlaceRewrite(file, data, size, side, copy.get());
    } catch (NotKeptHere& error) {
        if (copy)
            error.addNote(copy->discard());
        error.addNote(WithoutBackup());
        throw;
    } catch (IoError& error) {
        if (copy)
            error.addNote(copy->discard());
        throw;
    }
}

// The run gives up while the backup copy is still being made beside it: the
// copy, once done, is removed, and what could not be removed said.
void AddCopysNote(IoError& error, std::future<std::unique_ptr<NewFile>>& copying) noexcept
{
    try {
        error.addNote(copying.get()->discard());
    } catch (...) {
        // Its own failure removed what it made, and the run reports the first.
    }
}

} // namespace

void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                 Backup backup)
{
    if (const QString why = WhyInPlace(file); !why.isEmpty()) {
        RewriteInPlace(file, data, size, side, backup, why);
        return;
    }
    // On a share without hard links the backup must be a copy, and there each
    // write waits on the server: the copy is written while the content is.
    std::future<std::unique_ptr<NewFile>> copying;
    if (backup == Backup::Wanted && ShareRulesOf(file.status().st_dev).noHardLinks)
        copying = std::async(std::launch::async, [&file] { return BackupCopy(file); });
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    std::optional<NewFile> made;
    try {
        made.emplace(file.resolvedPath(), file, data, size, file.shownPath());
    } catch (IoError& error) {
        if (copying.valid())
            AddCopysNote(error, copying);
        // A folder that said it takes a new file and does not: the in-place
        // way was needed after all.
        if (!file.writable() && dynamic_cast<const NoNewFileHere*>(&error))
            throw InPlaceOnly(file, FolderTakesNoNewFile());
        throw;
    }
    NewFile& content = *made;
    // Just before each rename, after the syncs, which take milliseconds: a
    // change made meanwhile by a program that takes no locks stops the run
    // rather than being lost under it.
    const auto unchanged = [&file] { file.checkUnchanged(); };
    std::unique_ptr<Older> older;
    std::unique_ptr<BackupLink> linked;
    std::unique_ptr<NewFile> copy;
    // A run that gives up removes what it wrote before it reports, and says
    // what it could not remove.
    try {
        if (backup == Backup::Wanted) {
            const QByteArray target = BackupTarget(file);
            older = std::make_unique<Older>(target, QFile::decodeName(target));
            // The rename is about to drop the file's inode: it becomes the backup.
            // The new content is synced first, and takes its hidden name right
            // before the backup's, so that the backup's rename and the file's
            // come back to back: between them the two names are one inode.
            if (!content.shareRules().noHardLinks) {
                content.sync();
                linked = BackupLink::Make(file, target, *older, unchanged,
                                          [&content] { content.takeHiddenName(); });
            }
            if (!linked) {
                // No hard links here: a copy, written while the new content is
                // on its way to disk.
                content.startWriteback();
                copy = copying.valid() ? copying.get() : BackupCopy(file);
                // Both synced before either is renamed: the copy's sync then
                // takes the file's new bytes, written meanwhile, to disk in the
                // same journal commit, and the file's own sync finds little
                // left to do. The copy is still whole on disk before the
                // file's rename.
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
            // Where the share refuses to rename over a file that a handle
            // holds open, the file's own is closed first.
            if (content.shareRules().closeBeforeRename)
                file.closeBeforeRename();
            content.put(unchanged);
        } catch (...) {
            if (linked)
                linked->undo();
            else if (older)
                older->restore();
            throw;
        }
    } catch (IoError& error) {
        if (copying.valid())
            AddCopysNote(error, copying);
        if (copy)
            error.addNote(copy->discard());
        error.addNote(content.discard());
        throw;
    }
    linked.reset();
    // The file's own descriptor closes with content: synced already and in
    // place, it can no longer lose anything.
    // The backup lies in the same directory: one sync keeps both renames.
    if (const int error = SyncDirectory(content.directory()))
        throw RewriteNotOnDisk(Said("files", "сохранить на диск папку"),
                               QFile::decodeName(content.directory()),
                               Said("files", "%1\nФайл «%2» уже переписан целиком, но при отключении питания "
                                             "его замена может не сохраниться.")
                                   .arg(QString::fromLocal8Bit(std::strerror(error)), file.shownPath()));
}
