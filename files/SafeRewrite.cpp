#include "SafeRewrite.h"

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
                 NewFile* backup)
{
    if (!RenameKeepsFile(file)) {
        InPlaceRewrite(file, data, size, side, backup);
        return;
    }
    // The temporary file must lie beside the file itself, not beside a link to
    // it, for the rename to replace the file and leave the link a link.
    NewFile content(file.resolvedPath(), file, data, size, file.shownPath());
    // The backup is synced first: the file's own bytes go to disk meanwhile.
    if (backup)
        content.startWriteback();
    // Just before each rename, after the syncs, which take milliseconds: a
    // change made meanwhile by a program that takes no locks stops the run
    // rather than being lost under it.
    const auto unchanged = [&file] { file.checkUnchanged(); };
    std::unique_ptr<Older> older;
    if (backup) {
        older = std::make_unique<Older>(backup->target(), backup->shownPath());
        backup->put(unchanged);
        // Closed only once in place, so that nothing stands between its name
        // and its rename; a late write error still stops the run.
        try {
            backup->close();
        } catch (...) {
            older->restore();
            throw;
        }
    }
    try {
        content.put(unchanged);
    } catch (...) {
        if (older)
            older->restore();
        throw;
    }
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
