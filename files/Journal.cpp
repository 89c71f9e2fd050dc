#include "Journal.h"

#include "Checksum.h"
#include "IoError.h"
#include "Said.h"
#include "StateFolder.h"
#include "SyncDirectory.h"
#include "TemporaryName.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[8] = {'O', 'M', 'B', 'R', 'E', 'L', 'J', '2'};
constexpr qsizetype kWord = 8;

void Append(QByteArray& out, std::uint64_t value)
{
    char bytes[kWord];
    for (int n = 0; n < kWord; ++n)
        bytes[n] = static_cast<char>((value >> (8 * n)) & 0xFF);
    out.append(bytes, kWord);
}

// Reads the little-endian word at at, moving past it; false past the end.
bool Take(const QByteArray& bytes, qsizetype& at, std::uint64_t& value)
{
    if (bytes.size() - at < kWord)
        return false;
    value = 0;
    for (int n = 0; n < kWord; ++n)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + n])) << (8 * n);
    at += kWord;
    return true;
}

// Returns 0, or the errno of the write that failed.
int WriteAt(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return 0;
}

QString Shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

} // namespace

int BirthOf(int fd, std::optional<BirthTime>& born)
{
    born.reset();
    struct statx st {};
    // A system without the call, or whose sandbox forbids it (older container
    // profiles answer EPERM), tells no birth time, as a file system may not.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &st) != 0)
        return errno == ENOSYS || errno == EPERM ? 0 : errno;
    if ((st.stx_mask & STATX_BTIME) != 0)
        born = BirthTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    return 0;
}

QByteArray JournalBytes(const JournalRecord& record)
{
    QByteArray out;
    out.reserve(11 * kWord + record.path.size() + record.content.size());
    out.append(kMagic, sizeof kMagic);
    Append(out, static_cast<std::uint64_t>(record.device));
    Append(out, static_cast<std::uint64_t>(record.inode));
    const BirthTime born = record.born.value_or(BirthTime{});
    Append(out, record.born ? 1u : 0u);
    Append(out, static_cast<std::uint64_t>(born.seconds));
    Append(out, born.nanoseconds);
    Append(out, static_cast<std::uint64_t>(record.sizeBefore));
    Append(out, static_cast<std::uint64_t>(record.sizeAfter));
    Append(out, static_cast<std::uint64_t>(record.path.size()));
    out.append(record.path);
    Append(out, static_cast<std::uint64_t>(record.content.size()));
    out.append(record.content);
    Append(out, Checksum(out.constData(), out.size()));
    return out;
}

std::optional<JournalRecord> ParseJournal(const QByteArray& bytes)
{
    if (bytes.size() < qsizetype(sizeof kMagic) + kWord ||
        !bytes.startsWith(QByteArray(kMagic, sizeof kMagic)))
        return std::nullopt;
    qsizetype end = bytes.size() - kWord;
    std::uint64_t sum = 0;
    if (!Take(bytes, end, sum) || sum != Checksum(bytes.constData(), bytes.size() - kWord))
        return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - kWord);
    qsizetype at = sizeof kMagic;
    std::uint64_t device = 0, inode = 0, before = 0, after = 0, pathLength = 0, contentLength = 0;
    std::uint64_t bornKnown = 0, bornSeconds = 0, bornNanoseconds = 0;
    if (!Take(body, at, device) || !Take(body, at, inode) || !Take(body, at, bornKnown) ||
        !Take(body, at, bornSeconds) || !Take(body, at, bornNanoseconds) || bornKnown > 1 ||
        bornNanoseconds >= 1000000000u || !Take(body, at, before) || !Take(body, at, after) ||
        !Take(body, at, pathLength) || pathLength > std::uint64_t(body.size() - at))
        return std::nullopt;
    JournalRecord record;
    record.device = static_cast<dev_t>(device);
    record.inode = static_cast<ino_t>(inode);
    if (bornKnown == 1)
        record.born =
            BirthTime{static_cast<std::int64_t>(bornSeconds), static_cast<std::uint32_t>(bornNanoseconds)};
    record.sizeBefore = static_cast<std::int64_t>(before);
    record.sizeAfter = static_cast<std::int64_t>(after);
    record.path = body.mid(at, static_cast<qsizetype>(pathLength));
    at += static_cast<qsizetype>(pathLength);
    if (!Take(body, at, contentLength) || contentLength != std::uint64_t(body.size() - at))
        return std::nullopt;
    record.content = body.mid(at);
    // The file is made to hold one side of the change or the other.
    if (record.path.isEmpty() || record.sizeBefore < 0 || record.sizeAfter < 0 ||
        (record.content.size() != record.sizeBefore && record.content.size() != record.sizeAfter))
        return std::nullopt;
    return record;
}

void PutContent(int fd, const std::uint8_t* data, std::size_t size, const QString& shownPath)
{
    if (const int error = WriteAt(fd, reinterpret_cast<const char*>(data), size, 0))
        throw IoError(Said("files", "записать файл"), shownPath, error);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        throw IoError(Said("files", "задать длину файла"), shownPath, errno);
    if (::fsync(fd) != 0)
        throw IoError(Said("files", "сохранить на диск файл"), shownPath, errno);
}

Journal::Journal(const JournalRecord& record) : folder_(StateFolder())
{
    create();
    try {
        const QByteArray bytes = JournalBytes(record);
        if (const int error = WriteAt(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0))
            throw IoError(Said("files", "записать журнал"), Shown(path_), error);
        if (::fsync(fd_) != 0)
            throw IoError(Said("files", "сохранить на диск журнал"), Shown(path_), errno);
        syncFolder();
    } catch (...) {
        ::unlink(path_.constData());
        close();
        throw;
    }
}

Journal::~Journal()
{
    if (fd_ >= 0)
        ::unlink(path_.constData());
    close();
}

// mkostemp makes the file exclusively; another run finishing killed ones may
// take it for one cut short in the moment before it is locked, and remove it.
// Then it is no longer this run's, and another is made.
void Journal::create()
{
    for (int attempt = 0;; ++attempt) {
        path_ = folder_ + '/' + kJournalPrefix + "XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw IoError(Said("files", "создать журнал"), Shown(path_), errno);
        struct stat mine {};
        struct stat there {};
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (locked &&
            (::fstat(fd_, &mine) != 0 || (::lstat(path_.constData(), &there) != 0 && errno != ENOENT))) {
            const int error = errno;
            ::unlink(path_.constData());
            close();
            throw IoError(Said("files", "создать журнал"), Shown(path_), error);
        }
        if (locked && SameFile(mine, there))
            return;
        close();
        if (attempt == 100)
            throw IoError(Said("files", "создать журнал"), Shown(path_), EEXIST);
    }
}

// Unlike the rename's, this sync can still stop the run before the file is
// touched: a journal whose name a crash could lose protects nothing.
void Journal::syncFolder()
{
    const int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(Said("files", "сохранить на диск журнал"), Shown(path_), errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        throw IoError(Said("files", "сохранить на диск журнал"), Shown(path_), error);
}

void Journal::keep()
{
    close();
}

void Journal::remove(bool lasting)
{
    if (::unlink(path_.constData()) != 0) {
        const int error = errno;
        if (::ftruncate(fd_, 0) != 0 || ::fsync(fd_) != 0) {
            close();
            throw IoError(Said("files", "удалить журнал"), Shown(path_), error);
        }
        // Harmless now; gone, should the failure have passed.
        ::unlink(path_.constData());
        close();
        return;
    }
    close();
    // Housekeeping all the same, as for the rename: the file is whole.
    if (lasting)
        (void)SyncDirectory(folder_);
}

void Journal::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
