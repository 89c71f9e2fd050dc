// What finds the temporary files that killed runs left, without looking for
// them: before a new file takes a hidden name beside its target, the run
// records that name (its folder and its own name, as bytes) and the file's
// identity in the state folder (StateFolder.h), under "temporaries": device
// and inode, and the moment the file was made where the file system keeps it,
// since a new file may take a removed one's inode. Once the file is renamed
// over its target, or removed, the record goes.
//
// Every run first removes what the records of dead runs name, and nothing
// else: a file that is still the inode recorded, with the owner recorded (the
// user's own; for root, the owner of the file it stands for), with no other
// name and no lock on it. A file's own inode on its way to its backup's name
// is the other way round: only a name of it that is not its last goes, and
// its backup, found still one with the file, gets a copy of its own. A live run holds a lock on its record
// for as long as the record stands, which is how a dead run's record is told from a live one's; its temporary
// file is locked as well, for as long as it is open.
//
// A record is a few lines that are only ever appended to, so that a kill at
// any moment leaves it readable: what it held before the last write, or that
// and the line the write added.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TemporaryRecord {
public:
    // Records that the open file will be named path (its directory and its
    // own name). file is -1 where the file is made only once it is recorded;
    // noteFile() adds it then. shownPath names the file the rewrite is for,
    // in errors. backupName, for a file's own inode on its way to its
    // backup's name in the same folder (BackupLink.h), is that name: the
    // record then stands for both. Throws IoError.
    TemporaryRecord(const QByteArray& path, int file, const QString& shownPath,
                    const QByteArray& backupName = {});
    // Removes the record.
    ~TemporaryRecord();
    TemporaryRecord(const TemporaryRecord&) = delete;
    TemporaryRecord& operator=(const TemporaryRecord&) = delete;

    // The open file's identity, for a record made before its file, and again
    // once the file has its owner; the last one noted counts. Throws IoError.
    void noteFile(int file);
    // The file could not be removed (error, an errno): the record stays
    // behind, unlocked, for the next run to remove the file, and the note
    // returned says so, naming the file.
    QString keep(int error);

private:
    QByteArray path_;
    QString shownPath_;
    QByteArray record_; // the record's own path
    int fd_ = -1;       // holds the record's lock
};

// Removes the temporary files that the records of killed runs name, then those
// records. Never throws: records that cannot be looked at (the state folder or
// the records' folder cannot be opened) are reported, one message, and the new
// run goes on; a file it cannot judge now is left, with its record, for a
// later run.
QStringList RemoveRecordedTemporaries();
