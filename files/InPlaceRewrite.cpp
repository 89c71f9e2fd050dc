#include "InPlaceRewrite.h"

#include "ChosenFile.h"
#include "IoError.h"
#include "Journal.h"
#include "NewFile.h"
#include "Older.h"
#include "RewriteLock.h"
#include "Said.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace {

// Room for the part of the new content past the old end, asked for before the
// first byte is overwritten: a full disk then stops the run before the file is
// touched. Only a hint where the file system cannot reserve room. Asked last,
// after the file was seen unchanged: the reservation changes its status.
void ReserveGrowth(ChosenFile& file, std::size_t size)
{
    const auto now = static_cast<std::size_t>(file.size());
    if (size <= now)
        return;
    if (::fallocate(file.descriptor(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(now),
                    static_cast<off_t>(size - now)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT))
        throw IoError(Said("files", "записать файл"), file.shownPath(), errno);
}

QString Kept(const QString& reason, const Journal& journal)
{
    return reason + Said("files", "\nфайл будет восстановлен из журнала «%1» при следующем запуске")
                        .arg(QFile::decodeName(journal.path()));
}

} // namespace

void InPlaceRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                    NewFile* backup)
{
    const QString& shown = file.shownPath();
    JournalRecord record;
    record.device = file.status().st_dev;
    record.inode = file.status().st_ino;
    if (const int error = BirthOf(file.descriptor(), record.born))
        throw IoError(Said("files", "проверить файл"), shown, error);
    record.sizeBefore = file.size();
    record.sizeAfter = static_cast<std::int64_t>(size);
    record.path = file.resolvedPath();
    if (side == JournalSide::NewContent) {
        record.content =
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    } else {
        // The old content was read and changed in the caller's buffer: read
        // again, from the file that is still locked and unchanged.
        record.content.resize(static_cast<qsizetype>(file.size()));
        file.readAll(reinterpret_cast<std::uint8_t*>(record.content.data()));
    }

    file.checkUnchanged();
    std::unique_ptr<Older> older;
    if (backup) {
        older = std::make_unique<Older>(backup->target(), backup->shownPath());
        backup->put();
        try {
            backup->close();
        } catch (...) {
            older->restore();
            throw;
        }
    }
    // Whether the file may hold anything but its old content: the older backup
    // comes back only where it does not.
    bool touched = false;
    try {
        // The program's readers wait from here until the file is whole.
        if (const int error = HoldForRewrite(file.descriptor()))
            throw error == EWOULDBLOCK ? IoError(Said("files", "записать файл"), shown,
                                                 Said("files", "файл занят другой программой"))
                                       : IoError(Said("files", "записать файл"), shown, error);
        Journal journal(record);
        // The journal took a sync or two: whatever another program did
        // meanwhile is still not overwritten.
        file.checkUnchanged();
        ReserveGrowth(file, size);
        touched = true;
        try {
            PutContent(file.descriptor(), data, size, shown);
        } catch (const IoError& failure) {
            // Part of it may be written: the journal's side goes over it now.
            try {
                PutContent(file.descriptor(),
                           reinterpret_cast<const std::uint8_t*>(record.content.constData()),
                           static_cast<std::size_t>(record.content.size()), shown);
            } catch (const IoError&) {
                journal.keep();
                throw IoError(failure.action(), shown, Kept(failure.reason(), journal));
            }
            journal.remove(side == JournalSide::OldContent);
            ReleaseAfterRewrite(file.descriptor());
            if (side == JournalSide::NewContent)
                return; // whole new, as asked
            touched = false;
            throw;
        }
        journal.remove(side == JournalSide::OldContent);
        ReleaseAfterRewrite(file.descriptor());
    } catch (...) {
        if (older && !touched)
            older->restore();
        throw;
    }
}
