// The record of a temporary file that is about to take a hidden name beside
// its target: before the name is taken, the run records it (its folder and its
// own name, as bytes) and the file's identity in the state folder
// (StateFolder.h), under "temporaries": device and inode, and the moment the
// file was made where the file system keeps it, since a new file may take a
// removed one's inode. Once the file is renamed over its target, or removed,
// the record goes. A live run holds a lock on its record for as long as the
// record stands, which is how a dead run's record is told from a live one's.
// The records of dead runs are finished by the next run (RecordedTemporaries.h),
// in the format set out here.
//
// A record is a few lines that are only ever appended to, each with the
// checksum of what comes before it on the line, so that a kill at any moment
// leaves it readable: what it held before the last write, or that and the line
// the write added; a line a kill cut short is never read as whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include <sys/types.h>

// Where the records lie in the state folder, and how their names start.
inline constexpr char kTemporaryRecordsFolder[] = "temporaries";
inline constexpr char kTemporaryRecordPrefix[] = "temporary-";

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

// ---- the format, which the sweep reads

// What tells a file from the one that may take its inode number once it is
// gone: its device, its inode and, where the file system keeps it, the moment
// it was made; and whose it is (the user's own, or for root the owner of the
// file it was made for).
struct RecordedIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    bool born = false;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;

    bool operator==(const RecordedIdentity&) const = default;
};

// fd's identity, or of name in dir (not followed) when name is given; false
// with errno set when it cannot be had.
bool RecordedIdentityOf(int dir, const char* name, RecordedIdentity& identity);

// What a record says, as far as it is whole.
struct RecordedTemporary {
    QByteArray folder;
    QByteArray name;
    QByteArray aside;  // where a removal moved the file on its way out, if it did
    QByteArray backup; // for a file's own inode on its way to its backup: that name
    bool fileKnown = false;
    RecordedIdentity file;
    // A record of an earlier version, without checksums: a line of it that a
    // kill cut short may since have been ended by a run that read it, and so
    // look whole. Only what it names by a full identity is removed, and
    // nothing is added to it.
    bool unchecked = false;
};

// False for a record that is not one, or that a run killed while writing its
// first lines left incomplete: such a run named nothing yet. Nothing but a
// temporary file's name is ever taken for a name a record may remove.
bool ParseTemporaryRecord(const QByteArray& text, RecordedTemporary& record);

// A line of a record, its checksum after it.
QByteArray TemporaryRecordLine(const QByteArray& text);

// Whether lines may be added to a record of this text: not to one of an
// earlier version, whose lines have no checksums.
bool TakesLines(const QByteArray& text);

// Appends text to the record open at fd, in one write where the system takes
// it whole, so that a kill leaves it whole or missing. Returns 0, or the errno
// of the write that failed.
int AppendToRecord(int fd, const QByteArray& text);
