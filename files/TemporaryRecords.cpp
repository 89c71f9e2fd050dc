#include "TemporaryRecords.h"

#include "BackupLink.h"
#include "Checksum.h"
#include "IoError.h"
#include "ReadToEnd.h"
#include "StateFolder.h"
#include "TemporaryName.h"
#include "WholeWrite.h"

#include <QList>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// No record of ours is this long.
constexpr qsizetype kLongestRecord = 1024 * 1024;

// Each line of a record ends with the checksum of what comes before it on the
// line, so that a line a kill cut short is never read as whole. The records
// of earlier versions had none; they are still read, more warily (Parse()).
constexpr char kHeader[] = "ombrel temporary file 2";
constexpr char kUncheckedHeader[] = "ombrel temporary file";
constexpr qsizetype kSumDigits = 16;
constexpr char kRecordPrefix[] = "temporary-";

QString Shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// The records' own folder in the state folder, made when missing. Throws
// IoError.
QByteArray RecordsFolder()
{
    const QByteArray folder = StateFolder() + "/temporaries";
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw IoError(QStringLiteral("открыть папку"), Shown(folder), errno);
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            throw IoError(QStringLiteral("создать папку"), Shown(folder), errno);
        if (::lstat(folder.constData(), &st) != 0)
            throw IoError(QStringLiteral("открыть папку"), Shown(folder), errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw IoError(QStringLiteral("открыть папку"), Shown(folder), ENOTDIR);
    return folder;
}

// What tells a file from the one that may take its inode number once it is
// gone: its device, its inode and, where the file system keeps it, the moment
// it was made; and whose it is (the user's own, or for root the owner of the
// file it was made for).
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    bool born = false;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;

    bool operator==(const Identity&) const = default;
};

// fd's identity, or of name in dir (not followed) when name is given; false
// with errno set when it cannot be had.
bool IdentityOf(int dir, const char* name, Identity& identity)
{
    struct statx st {};
    const int flags = name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    if (::statx(dir, name ? name : "", flags, STATX_INO | STATX_UID | STATX_BTIME, &st) != 0)
        return false;
    identity.owner = st.stx_uid;
    identity.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    identity.inode = static_cast<ino_t>(st.stx_ino);
    identity.born = (st.stx_mask & STATX_BTIME) != 0;
    identity.bornSeconds = identity.born ? st.stx_btime.tv_sec : 0;
    identity.bornNanoseconds = identity.born ? st.stx_btime.tv_nsec : 0;
    return true;
}

// A line of a record, its checksum after it.
QByteArray Line(const QByteArray& text)
{
    const QByteArray sum =
        QByteArray::number(static_cast<qulonglong>(Checksum(text.constData(), text.size())), 16)
            .rightJustified(kSumDigits, '0');
    return text + ' ' + sum + '\n';
}

// The text of a line whose checksum holds; none for a line cut short, or
// one that is not whole for any other reason.
std::optional<QByteArray> Checked(const QByteArray& line)
{
    const qsizetype text = line.size() - kSumDigits - 1;
    if (text < 0 || line[text] != ' ')
        return std::nullopt;
    bool ok = false;
    const qulonglong sum = line.mid(text + 1).toULongLong(&ok, 16);
    if (!ok || sum != Checksum(line.constData(), text))
        return std::nullopt;
    return line.left(text);
}

QByteArray FileLine(const Identity& file)
{
    QByteArray line = "file " + QByteArray::number(static_cast<qulonglong>(file.device)) + ' ' +
                      QByteArray::number(static_cast<qulonglong>(file.inode)) + ' ' +
                      QByteArray::number(file.owner);
    if (file.born)
        line += ' ' + QByteArray::number(static_cast<qlonglong>(file.bornSeconds)) + ' ' +
                QByteArray::number(file.bornNanoseconds);
    return Line(line);
}

// Returns 0, or the errno of the write that failed. A line goes in one write
// where the system takes it whole, so that a kill leaves it whole or missing;
// a line a kill cuts short is the record's last, and is not read.
int Append(int fd, const QByteArray& text)
{
    return WriteWhole(fd, text.constData(), static_cast<std::size_t>(text.size()));
}

// What a record says, as far as it is whole.
struct Record {
    QByteArray folder;
    QByteArray name;
    QByteArray aside;  // where a removal moved the file on its way out, if it did
    QByteArray backup; // for a file's own inode on its way to its backup: that name
    bool fileKnown = false;
    Identity file;
    // A record of an earlier version, without checksums: a line of it that a
    // kill cut short may since have been ended by a run that read it, and so
    // look whole. Only what it names by a full identity is removed, and
    // nothing is added to it.
    bool unchecked = false;
};

// The lines of a record that are whole. The last piece of the text is what
// follows the last line's end: nothing, or a line a kill cut short, which may
// since have been ended (FinishRecord()) and have lines after it.
QList<QByteArray> WholeLines(const QByteArray& text, bool& unchecked)
{
    QList<QByteArray> pieces = text.split('\n');
    unchecked = pieces.front() == kUncheckedHeader;
    if (unchecked) {
        pieces.removeLast();
        return pieces;
    }
    QList<QByteArray> lines;
    for (const QByteArray& piece : pieces)
        if (const std::optional<QByteArray> line = Checked(piece))
            lines << *line;
    return lines;
}

// False for a record that is not one, or that a run killed while writing its
// first lines left incomplete: such a run named nothing yet.
bool Parse(const QByteArray& text, Record& record)
{
    const QList<QByteArray> lines = WholeLines(text, record.unchecked);
    if (lines.isEmpty() || lines.front() != (record.unchecked ? kUncheckedHeader : kHeader))
        return false;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "folder")
            record.folder = QByteArray::fromHex(value);
        else if (key == "name")
            record.name = QByteArray::fromHex(value);
        else if (key == "aside")
            record.aside = QByteArray::fromHex(value);
        else if (key == "backup")
            record.backup = QByteArray::fromHex(value);
        else if (key == "file") {
            const QList<QByteArray> numbers = value.split(' ');
            bool ok[5] = {false, false, false, true, true};
            Identity& file = record.file;
            if (numbers.size() == 3 || numbers.size() == 5) {
                file.device = static_cast<dev_t>(numbers[0].toULongLong(&ok[0]));
                file.inode = static_cast<ino_t>(numbers[1].toULongLong(&ok[1]));
                file.owner = static_cast<uid_t>(numbers[2].toUInt(&ok[2]));
                file.born = numbers.size() == 5;
                if (file.born) {
                    file.bornSeconds = numbers[3].toLongLong(&ok[3]);
                    file.bornNanoseconds = numbers[4].toUInt(&ok[4]);
                }
            }
            record.fileKnown = ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
        }
    }
    // Nothing but a temporary file's name is ever removed by a record.
    return !record.folder.isEmpty() && IsTemporaryName(record.name) && !record.backup.contains('/') &&
           (record.aside.isEmpty() || IsTemporaryName(record.aside)) &&
           (!record.unchecked || record.fileKnown);
}

enum class Found { Leftover, NotOurs, Absent, Unknown };

// Whether what stands at name in dir is the recorded temporary file of a dead
// run: a regular file of the user's with no other name, the recorded inode
// (or, where the run was killed before it could note the inode, a file with
// nothing in it yet), and no lock on it. A leftover is held locked through fd
// until the caller closes it.
Found TakeLeftover(int dir, const QByteArray& name, const Record& record, struct stat& status, int& fd)
{
    Identity identity;
    if (::fstatat(dir, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IdentityOf(dir, name.constData(), identity))
        return errno == ENOENT ? Found::Absent : Found::Unknown;
    // A file's own inode goes by a name only while another one holds it.
    const bool linked = !record.backup.isEmpty();
    const auto ours = [&record, linked](const struct stat& st, const Identity& it) {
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
    Identity openedIdentity;
    if (::fstat(fd, &opened) == 0 && IdentityOf(fd, nullptr, openedIdentity) && SameFile(opened, status) &&
        ours(opened, openedIdentity) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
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
// and the name is only looked at once more before it goes.
bool RemoveLeftover(int dir, const QByteArray& name, const struct stat& status, int recordFd)
{
    struct stat there {};
    if (recordFd >= 0) {
        const QByteArray aside = name.left(name.size() - 6) + RandomSuffix();
        if (Append(recordFd, Line("aside " + aside.toHex())) != 0)
            return false;
        if (::renameat2(dir, name.constData(), dir, aside.constData(), RENAME_NOREPLACE) == 0) {
            if (::fstatat(dir, aside.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(there, status))
                return ::unlinkat(dir, aside.constData(), 0) == 0 || errno == ENOENT;
            (void)::renameat2(dir, aside.constData(), dir, name.constData(), RENAME_NOREPLACE);
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
    }
    // A file system without renames that keep a name (a network share, FAT
    // through FUSE): the name is looked at once more right before it goes.
    if (::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, status))
        return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
    return true;
}

// Gives the backup the record names a copy of its own where it is still the
// recorded file, and that file has another name: the run was killed before
// the file's new content took its name.
bool SeparateBackup(int dir, const Record& record)
{
    const int fd =
        ::openat(dir, record.backup.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP;
    struct stat status {};
    Identity identity;
    bool done = true;
    if (::fstat(fd, &status) != 0 || !IdentityOf(fd, nullptr, identity))
        done = false;
    else if (S_ISREG(status.st_mode) && identity == record.file && status.st_nlink > 1)
        done = SeparateLinkedBackup(fd, status, record.folder + '/' + record.backup);
    ::close(fd);
    return done;
}

// Removes what the record names, if it is still there and still the file it
// was. True when the record has done its work: the file is gone, or what
// stands there now is not it; false when that cannot be told now.
bool RemoveRecorded(const Record& record, int recordFd)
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
            done = RemoveLeftover(dir, name, status, record.unchecked ? -1 : recordFd) && done;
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
    Record record;
    QByteArray text;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the record at that name, now that its lock is held.
        ::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, opened) &&
        ReadToEnd(fd, text, kLongestRecord) &&
        // A line a kill cut short is ended, so that a line added here is
        // read; its checksum keeps it from being read as whole.
        (text.isEmpty() || text.endsWith('\n') || text.startsWith(kUncheckedHeader + QByteArray("\n")) ||
         Append(fd, "\n") == 0) &&
        (!Parse(text, record) || RemoveRecorded(record, fd)))
        (void)::unlinkat(dir, name, 0);
    ::close(fd);
}

} // namespace

TemporaryRecord::TemporaryRecord(const QByteArray& path, int file, const QString& shownPath,
                                 const QByteArray& backupName)
    : shownPath_(shownPath)
{
    const QString action = QStringLiteral("записать в папку состояния запись о временном файле для файла");
    // A state folder that cannot be used stops the rewrite, naming the folder:
    // without a record, a kill could leave a copy of the file where nothing
    // would ever find it.
    const QByteArray folder = RecordsFolder();
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QByteArray text =
        Line(kHeader) + Line("folder " + DirectoryOf(path).toHex()) + Line("name " + name.toHex());
    if (!backupName.isEmpty())
        text += Line("backup " + backupName.toHex());
    if (file >= 0) {
        Identity identity;
        if (!IdentityOf(file, nullptr, identity))
            throw IoError(action, shownPath_, errno);
        text += FileLine(identity);
    }
    for (int attempt = 0;; ++attempt) {
        record_ = folder + '/' + kRecordPrefix + RandomSuffix();
        fd_ =
            ::open(record_.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            throw IoError(action, shownPath_, errno);
        }
        // Locked before anything is in it. A run finishing what dead runs left
        // may have taken the new record for one of theirs in the moment before:
        // then it has removed it, or is about to, and another is made.
        // (A file system without locks has no such run to fear.)
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        struct stat own {};
        if (locked && ::fstat(fd_, &own) != 0) {
            const int error = errno;
            ::unlink(record_.constData());
            ::close(fd_);
            fd_ = -1;
            throw IoError(action, shownPath_, error);
        }
        if (locked && own.st_nlink > 0)
            break;
        ::close(fd_);
        fd_ = -1;
        if (attempt == 100)
            throw IoError(action, shownPath_, EEXIST);
    }
    if (const int error = Append(fd_, text)) {
        ::unlink(record_.constData());
        ::close(fd_);
        fd_ = -1;
        throw IoError(action, shownPath_, error);
    }
}

TemporaryRecord::~TemporaryRecord()
{
    if (fd_ < 0)
        return;
    // Removed while still locked, so that no other run reads it meanwhile.
    ::unlink(record_.constData());
    ::close(fd_);
}

void TemporaryRecord::noteFile(int file)
{
    const QString action = QStringLiteral("записать в папку состояния запись о временном файле для файла");
    Identity identity;
    if (!IdentityOf(file, nullptr, identity))
        throw IoError(action, shownPath_, errno);
    if (const int error = Append(fd_, FileLine(identity)))
        throw IoError(action, shownPath_, error);
}

QStringList RemoveRecordedTemporaries()
{
    QByteArray state;
    try {
        state = ExistingStateFolder();
    } catch (const IoError& error) {
        return {error.message()};
    }
    if (state.isEmpty())
        return {}; // nothing was ever recorded
    const QByteArray folder = state + "/temporaries";
    DIR* directory = ::opendir(folder.constData());
    if (!directory) {
        if (errno == ENOENT)
            return {};
        return {IoError(QStringLiteral("открыть папку"), Shown(folder), errno).message()};
    }
    // Listed first, so that the removals do not disturb the listing.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(directory))
        if (QByteArray(entry->d_name).startsWith(kRecordPrefix))
            names.emplace_back(entry->d_name);
    for (const QByteArray& name : names)
        FinishRecord(::dirfd(directory), name.constData());
    ::closedir(directory);
    return {};
}
