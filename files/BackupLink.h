// The backup of a file that a rename replaces, made without copying a byte:
// the file's own inode, which the rename would otherwise drop, takes the
// backup's name just before the new content takes the file's. The backup is
// then the file exactly as it was, its protections and modification time
// included, and it costs the run no write and no sync of its own.
//
// Between the two renames, the file and its backup are one inode under two
// names; what a kill leaves at each step, and how the next run gives the
// backup a copy of its own (SeparateLinkedBackup()), SafeRewrite.h says.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <sys/stat.h>

class ChosenFile;
class Older;
class TemporaryRecord;

class BackupLink {
public:
    // Gives the chosen file, open for writing, the name target as well,
    // replacing what stood there, which older holds. Its bytes are written to
    // disk first. lastCheck runs just before the file takes a second name,
    // beforeRename just before that name becomes the backup's (the new
    // content takes the hidden name it is renamed from, so that nothing but
    // checks stands between the backup's rename and the file's). Returns nothing, and changes nothing, where
    // the file system makes no hard links (FAT, exFAT): the backup is then a copy. Throws IoError naming the
    // backup.
    static std::unique_ptr<BackupLink> Make(ChosenFile& file, const QByteArray& target, Older& older,
                                            const std::function<void()>& lastCheck,
                                            const std::function<void()>& beforeRename = {});
    // The record goes: the file's new content has replaced it under its name.
    ~BackupLink();
    BackupLink(const BackupLink&) = delete;
    BackupLink& operator=(const BackupLink&) = delete;

    // Puts back what stood at the backup's name: the rewrite failed, and the
    // file keeps its one name. Best effort, as Older::restore().
    void undo() noexcept;

private:
    BackupLink(const QByteArray& target, const struct stat& file, Older& older,
               std::unique_ptr<TemporaryRecord> record);

    QByteArray target_;
    struct stat file_ {};
    Older& older_;
    std::unique_ptr<TemporaryRecord> record_;
};

// For the next run, once target is found to be a backup so linked, fd its
// open descriptor and status its status, with another name still: puts a copy
// of it at target instead. True when target is a file of its own now, or not
// that file any more; false when the copy could not be made or put (the next
// run tries again).
bool SeparateLinkedBackup(int fd, const struct stat& status, const QByteArray& target) noexcept;
