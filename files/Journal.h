// The journal of a rewrite in place: written whole and synced into the user's
// state folder (StateFolder.h) before the first byte of the file is
// overwritten, and removed once the file's new content is synced, so that a
// run killed in between leaves what the next run needs to make the file whole
// again (JournalReplay.h). The order of the rewrite's steps, and what a kill
// at each leaves, SafeRewrite.h sets out.
//
// It names the file by its identity (device, inode, when it was made where
// its file system keeps that, its path as bytes, its size before and after)
// and holds one side of the change, the content the
// file is made to hold should the rewrite not finish: the new content, or the
// old. The caller chooses the side that may be kept outside the file; when
// encrypting that is the new content, when decrypting the old, so that no
// journal ever holds plain text. A checksum over the whole tells a journal
// written to its end from one cut short by a kill, whose file was never
// touched.
//
// A run holds a lock on its journal for as long as it has it, so that another
// run starting meanwhile leaves it alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

#include <sys/types.h>

// The start of every journal's name in the state folder.
inline constexpr char kJournalPrefix[] = "journal-";

// When a file was made. An inode number freed by a removal goes to the next
// file made (ext4 gives it at once), so that device and inode alone can name
// a colleague's new file at the same path; its birth time tells them apart.
struct BirthTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const BirthTime&) const = default;
};

// The birth time of the file open at fd into born; none where its file system
// keeps none. Returns 0, or the errno of the call that failed.
int BirthOf(int fd, std::optional<BirthTime>& born);

struct JournalRecord {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<BirthTime> born;
    std::int64_t sizeBefore = 0;
    std::int64_t sizeAfter = 0;
    QByteArray path;    // the file's own, every link resolved
    QByteArray content; // what the file is made to hold
};

// A journal's bytes for record.
QByteArray JournalBytes(const JournalRecord& record);

// The record in a journal's bytes; none when they are cut short, do not add
// up to their checksum, or are no journal.
std::optional<JournalRecord> ParseJournal(const QByteArray& bytes);

// Writes data over the file open at fd from its start, sets its length to
// size and syncs it. Throws IoError naming shownPath.
void PutContent(int fd, const std::uint8_t* data, std::size_t size, const QString& shownPath);

class Journal {
public:
    // Writes the journal of record into the state folder, synced, its name
    // too. Throws IoError.
    explicit Journal(const JournalRecord& record);
    // Removes the journal unless kept: a journal dropped before the file is
    // touched has nothing to keep.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Leaves the journal for the next run, which makes the file whole from it.
    void keep();
    // Removes the journal once the file is whole, or else empties it, which the
    // next run then takes for one cut short and removes. Throws IoError when
    // neither can be done: the next run would then write it over the file.
    // lasting: whether the removal is synced to disk. A journal of the old
    // content that came back after a crash would undo the finished rewrite;
    // one of the new content would only write the file's own bytes again,
    // before any other run could touch it, and so its removal need not wait.
    void remove(bool lasting);

    const QByteArray& path() const { return path_; }

private:
    void create();
    void syncFolder();
    void close();

    QByteArray folder_;
    QByteArray path_;
    int fd_ = -1;
};
