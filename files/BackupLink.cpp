#include "BackupLink.h"

#include "ChosenFile.h"
#include "FileCopy.h"
#include "IoError.h"
#include "NewFile.h"
#include "Older.h"
#include "Said.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What a link refused for want of hard links says: none on this file system
// (FAT: EPERM; FUSE drivers without them: ENOSYS), or not one more for this
// file.
bool NoLinkHere(int error)
{
    return error == EPERM || error == EMLINK || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EXDEV;
}

} // namespace

std::unique_ptr<BackupLink> BackupLink::Make(ChosenFile& file, const QByteArray& target, Older& older,
                                             const std::function<void()>& lastCheck,
                                             const std::function<void()>& beforeRename)
{
    const QString shown = QFile::decodeName(target);
    // The file's own bytes on disk before any name leads to them as a backup;
    // for a file long written, there is nothing to do. The sync of the new
    // content, which comes after, takes what the disk holds in its cache.
    if (::sync_file_range(file.descriptor(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
            0 &&
        errno != EINVAL && errno != ESPIPE && errno != ENOSYS)
        throw IoError(Said("files", "сохранить на диск файл"), file.shownPath(), errno);

    // The file under a hidden name first, recorded before it is made, then
    // renamed over the backup's name: a link cannot replace a name.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.descriptor());
    std::unique_ptr<TemporaryRecord> record;
    QByteArray hidden;
    for (int attempt = 0;; ++attempt) {
        hidden = TemporaryStem(target) + RandomSuffix();
        record = std::make_unique<TemporaryRecord>(hidden, file.descriptor(), shown,
                                                   target.mid(target.lastIndexOf('/') + 1));
        // The file as it was read, right before it takes a second name.
        if (lastCheck)
            lastCheck();
        if (::linkat(AT_FDCWD, self, AT_FDCWD, hidden.constData(), AT_SYMLINK_FOLLOW) == 0)
            break;
        const int error = errno;
        record.reset();
        // No /proc to link through counts as no link: the copy needs none.
        if (NoLinkHere(error) || error == ENOENT)
            return nullptr;
        if (error != EEXIST || attempt == 100)
            throw IoError(Said("files", "сделать резервную копию"), shown, error);
    }
    // The record goes only once the hidden name is gone: a second name of the
    // file that nothing recorded would keep its old bytes past every later
    // rewrite. The note says so where it stays.
    const auto removeHidden = [&hidden, &record]() -> QString {
        if (::unlink(hidden.constData()) != 0 && errno != ENOENT)
            return record->keep(errno);
        return {};
    };
    if (beforeRename) {
        try {
            beforeRename();
        } catch (IoError& error) {
            error.addNote(removeHidden());
            throw;
        } catch (...) {
            (void)removeHidden();
            throw;
        }
    }
    if (::rename(hidden.constData(), target.constData()) != 0) {
        IoError failure(Said("files", "сделать резервную копию"), shown, errno);
        failure.addNote(removeHidden());
        throw failure;
    }
    auto link = std::unique_ptr<BackupLink>(new BackupLink(target, file.status(), older, std::move(record)));
    // The new name moved the file's change time.
    try {
        file.acceptNewName();
    } catch (...) {
        link->undo();
        throw;
    }
    return link;
}

BackupLink::BackupLink(const QByteArray& target, const struct stat& file, Older& older,
                       std::unique_ptr<TemporaryRecord> record)
    : target_(target), file_(file), older_(older), record_(std::move(record))
{
}

BackupLink::~BackupLink() = default;

void BackupLink::undo() noexcept
{
    older_.restore();
    // Where nothing came back over it (the name was free, or held a symbolic
    // link), the second name goes.
    struct stat there {};
    if (::lstat(target_.constData(), &there) == 0 && SameFile(there, file_))
        (void)::unlink(target_.constData());
}

bool SeparateLinkedBackup(int fd, const struct stat& status, const QByteArray& target) noexcept
{
    try {
        const QString shown = QFile::decodeName(target);
        std::unique_ptr<NewFile> copy = CopyOfOpenFile(fd, status, shown, target, shown);
        // Only over that file: what took its name meanwhile stays.
        copy->put([&] {
            struct stat there {};
            if (::lstat(target.constData(), &there) != 0 || !SameFile(there, status))
                throw IoError(Said("files", "сделать резервную копию"), shown, ESTALE);
        });
        copy->close();
        return true;
    } catch (const IoError&) {
        struct stat there {};
        return ::lstat(target.constData(), &there) != 0 || !SameFile(there, status);
    } catch (...) {
        return false;
    }
}
