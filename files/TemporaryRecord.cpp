#include "TemporaryRecord.h"

#include "Checksum.h"
#include "IoError.h"
#include "Said.h"
#include "StateFolder.h"
#include "TemporaryName.h"
#include "WholeWrite.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Each line of a record ends with the checksum of what comes before it on the
// line. The records of earlier versions had none; they are still read, more
// warily (ParseTemporaryRecord()).
constexpr char kHeader[] = "ombrel temporary file 2";
constexpr char kUncheckedHeader[] = "ombrel temporary file";
constexpr qsizetype kSumDigits = 16;

QString Shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// The records' own folder in the state folder, made when missing. Throws
// IoError.
QByteArray RecordsFolder()
{
    const QByteArray folder = StateFolder() + "/" + kTemporaryRecordsFolder;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw IoError(Said("files", "открыть папку"), Shown(folder), errno);
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            throw IoError(Said("files", "создать папку"), Shown(folder), errno);
        if (::lstat(folder.constData(), &st) != 0)
            throw IoError(Said("files", "открыть папку"), Shown(folder), errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw IoError(Said("files", "открыть папку"), Shown(folder), ENOTDIR);
    return folder;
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

QByteArray FileLine(const RecordedIdentity& file)
{
    QByteArray line = "file " + QByteArray::number(static_cast<qulonglong>(file.device)) + ' ' +
                      QByteArray::number(static_cast<qulonglong>(file.inode)) + ' ' +
                      QByteArray::number(file.owner);
    if (file.born)
        line += ' ' + QByteArray::number(static_cast<qlonglong>(file.bornSeconds)) + ' ' +
                QByteArray::number(file.bornNanoseconds);
    return TemporaryRecordLine(line);
}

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

} // namespace

// fd's identity, or of name in dir (not followed) when name is given; false
// with errno set when it cannot be had.
bool RecordedIdentityOf(int dir, const char* name, RecordedIdentity& identity)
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

QByteArray TemporaryRecordLine(const QByteArray& text)
{
    const QByteArray sum =
        QByteArray::number(static_cast<qulonglong>(Checksum(text.constData(), text.size())), 16)
            .rightJustified(kSumDigits, '0');
    return text + ' ' + sum + '\n';
}

bool ParseTemporaryRecord(const QByteArray& text, RecordedTemporary& record)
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
            RecordedIdentity& file = record.file;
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

bool TakesLines(const QByteArray& text)
{
    return !text.startsWith(QByteArray(kUncheckedHeader) + '\n');
}

int AppendToRecord(int fd, const QByteArray& text)
{
    return WriteWhole(fd, text.constData(), static_cast<std::size_t>(text.size()));
}

TemporaryRecord::TemporaryRecord(const QByteArray& path, int file, const QString& shownPath,
                                 const QByteArray& backupName)
    : path_(path), shownPath_(shownPath)
{
    const QString action = Said("files", "записать в папку состояния запись о временном файле для файла");
    // A state folder that cannot be used stops the rewrite, naming the folder:
    // without a record, a kill could leave a copy of the file where nothing
    // would ever find it.
    const QByteArray folder = RecordsFolder();
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QByteArray text = TemporaryRecordLine(kHeader) +
                      TemporaryRecordLine("folder " + DirectoryOf(path).toHex()) +
                      TemporaryRecordLine("name " + name.toHex());
    if (!backupName.isEmpty())
        text += TemporaryRecordLine("backup " + backupName.toHex());
    if (file >= 0) {
        RecordedIdentity identity;
        if (!RecordedIdentityOf(file, nullptr, identity))
            throw IoError(action, shownPath_, errno);
        text += FileLine(identity);
    }
    for (int attempt = 0;; ++attempt) {
        record_ = folder + '/' + kTemporaryRecordPrefix + RandomSuffix();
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
    if (const int error = AppendToRecord(fd_, text)) {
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

QString TemporaryRecord::keep(int error)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return Said("files", "Временный файл «%1» удалить не удалось: %2. Его удалит следующий запуск программы.")
        .arg(Shown(path_), QString::fromLocal8Bit(std::strerror(error)));
}

void TemporaryRecord::noteFile(int file)
{
    const QString action = Said("files", "записать в папку состояния запись о временном файле для файла");
    RecordedIdentity identity;
    if (!RecordedIdentityOf(file, nullptr, identity))
        throw IoError(action, shownPath_, errno);
    if (const int error = AppendToRecord(fd_, FileLine(identity)))
        throw IoError(action, shownPath_, error);
}
