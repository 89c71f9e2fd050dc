#include "RecordedTemporaries.h"

#include "BackupLink.h"
#include "IoError.h"
#include "ReadToEnd.h"
#include "StateSweep.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No record of ours is this long.
constexpr qsizetype kLongestRecord = 1024 * 1024;

enum class Found { Leftover, NotOurs, Absent, Unknown };

// A share answers EBUSY while the dead run's handle on the file is still open
// on its server: the client lets go of a killed process's files a moment
// after it died (a few milliseconds, seen on smbnetfs). So a busy answer is
// tried again for a while, half a second at most, before the file is left
// for a later run.
template <typename Call> int TriedWhileBusy(Call call)
{
    int result = call();
    for (int attempt = 0; result != 0 && errno == EBUSY && attempt < 50; ++attempt) {
        ::usleep(10'000);
        result = call();
    }
    return result;
}

// Whether what stands at name in dir is the recorded temporary file of a dead
// run: a regular file of the user's with no other name, the recorded inode
// (or, where the run was killed before it could note the inode, a file with
// nothing in it yet), and no lock on it. A leftover is held locked through fd
// until the caller closes it.
Found TakeLeftover(int dir, const QByteArray& name, const RecordedTemporary& record, struct stat& status,
                   int& fd)
{
    RecordedIdentity identity;
    if (::fstatat(dir, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !RecordedIdentityOf(dir, name.constData(), identity))
        return errno == ENOENT ? Found::Absent : Found::Unknown;
    // A file's own inode goes by a name only while another one holds it.
    const bool linked = !record.backup.isEmpty();
    const auto ours = [&record, linked](const struct stat& st, const RecordedIdentity& it) {
        return S_ISREG(st.st_mode) && (linked ? st.st_nlink > 1 && record.fileKnown : st.st_nlink == 1) &&
               (record.fileKnown ? it == record.file : st.st_uid == ::geteuid() && st.st_size == 0);
    };
    if (!ours(status, identity))
        return Found::NotOurs;
    // Not blocking: should something else be there by now, a FIFO would hang
    // the open, and another program's lease would too.
    fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? Found::Absent : Found::Unknown;
    struct stat opened {};
    RecordedIdentity openedRecordedIdentity;
    if (::fstat(fd, &opened) == 0 && RecordedIdentityOf(fd, nullptr, openedRecordedIdentity) &&
        SameFile(opened, status) && ours(opened, openedRecordedIdentity) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Found::Leftover;
    ::close(fd);
    fd = -1;
    return Found::NotOurs;
}

// Removes the leftover at name, held through fd. A name cannot be removed on
// condition of what it holds, so the file is first moved to a fresh name and
// removed only if the file that arrived there is the one whose lock is held;
// a file that took the name after the checks is put back instead. The fresh
// name goes into the record first, so that a kill in between leaves the file
// where the next run looks. recordFd -1: nothing may be added to the record,
// and the name is only looked at once more before it goes. On a share whose
// sharing rules refuse to rename or remove an open file (EBUSY), the file is
// let go first: the record, locked, still keeps other runs from it. fd is
// closed, and -1, once let go.
bool RemoveLeftover(int dir, const QByteArray& name, const struct stat& status, int recordFd, int& fd)
{
    const auto letGo = [&fd] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    };
    struct stat there {};
    // Removes the name while it is still the file; one that is not, or is
    // gone, counts as removed (ENOENT). Looked at again before each try.
    const auto removeWhileStill = [&](const QByteArray& at) {
        const auto removeIfStill = [&] {
            if (::fstatat(dir, at.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(there, status)) {
                errno = ENOENT;
                return -1;
            }
            return ::unlinkat(dir, at.constData(), 0);
        };
        return TriedWhileBusy(removeIfStill) == 0 || errno == ENOENT;
    };
    if (recordFd >= 0) {
        const QByteArray aside = name.left(name.size() - 6) + RandomSuffix();
        if (AppendToRecord(recordFd, TemporaryRecordLine("aside " + aside.toHex())) != 0)
            return false;
        const auto moveAside = [&] {
            return ::renameat2(dir, name.constData(), dir, aside.constData(), RENAME_NOREPLACE);
        };
        int moved = moveAside();
        if (moved != 0 && errno == EBUSY) {
            letGo();
            moved = TriedWhileBusy(moveAside);
        }
        if (moved == 0) {
            if (::fstatat(dir, aside.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(there, status)) {
                letGo();
                return removeWhileStill(aside);
            }
            (void)::renameat2(dir, aside.constData(), dir, name.constData(), RENAME_NOREPLACE);
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
    }
    // A file system without renames that keep a name (a network share, FAT
    // through FUSE): the name is looked at once more right before it goes.
    letGo();
    return removeWhileStill(name);
}

// Gives the backup the record names a copy of its own where it is still the
// recorded file, and that file has another name: the run was killed before
// the file's new content took its name.
bool SeparateBackup(int dir, const RecordedTemporary& record)
{
    const int fd =
        ::openat(dir, record.backup.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP;
    struct stat status {};
    RecordedIdentity identity;
    bool done = true;
    if (::fstat(fd, &status) != 0 || !RecordedIdentityOf(fd, nullptr, identity))
        done = false;
    else if (S_ISREG(status.st_mode) && identity == record.file && status.st_nlink > 1)
        done = SeparateLinkedBackup(fd, status, record.folder + '/' + record.backup);
    ::close(fd);
    return done;
}

// Removes what the record names, if it is still there and still the file it
// was. True when the record has done its work: the file is gone, or what
// stands there now is not it; false when that cannot be told now.
bool RemoveRecorded(const RecordedTemporary& record, int recordFd)
{
    // A folder the user may write but not list is still entered.
    const int dir = ::open(record.folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno == ENOENT || errno == ENOTDIR;
    bool done = true;
    for (const QByteArray& name : {record.name, record.aside}) {
        if (name.isEmpty())
            continue;
        struct stat status {};
        int fd = -1;
        switch (TakeLeftover(dir, name, record, status, fd)) {
        case Found::Leftover:
            done = RemoveLeftover(dir, name, status, record.unchecked ? -1 : recordFd, fd) && done;
            if (fd >= 0)
                ::close(fd);
            break;
        case Found::Unknown:
            done = false;
            break;
        case Found::NotOurs:
        case Found::Absent:
            break;
        }
    }
    if (!record.backup.isEmpty() && record.fileKnown)
        done = SeparateBackup(dir, record) && done;
    ::close(dir);
    return done;
}

// Finishes the record at name in the records' folder dir, unless its run is
// alive (it holds the record's lock) or the record is not the user's.
void FinishRecord(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat there {};
    RecordedTemporary record;
    QByteArray text;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the record at that name, now that its lock is held.
        ::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, opened) &&
        ReadToEnd(fd, text, kLongestRecord) &&
        // A line a kill cut short is ended, so that a line added here is
        // read; its checksum keeps it from being read as whole.
        (text.isEmpty() || text.endsWith('\n') || !TakesLines(text) || AppendToRecord(fd, "\n") == 0) &&
        (!ParseTemporaryRecord(text, record) || RemoveRecorded(record, fd)))
        (void)::unlinkat(dir, name, 0);
    ::close(fd);
}

} // namespace

QStringList RemoveRecordedTemporaries()
{
    return SweepStateFolder(kTemporaryRecordsFolder, kTemporaryRecordPrefix,
                            [](const QByteArray&, int dir, const char* name) {
                                FinishRecord(dir, name);
                                return QString();
                            });
}
