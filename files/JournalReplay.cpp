#include "JournalReplay.h"

#include "IoError.h"
#include "Journal.h"
#include "ReadToEnd.h"
#include "RewriteLock.h"
#include "Said.h"
#include "StateSweep.h"
#include "SyncDirectory.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice, perhaps after the number had gone to another
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString Shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

// Journals already reported as kept: a kept one is told once, not at every run.
std::set<QByteArray>& ToldKept()
{
    static std::set<QByteArray> told;
    return told;
}

QString Restoring()
{
    return Said("files", "восстановить после прерванной работы файл");
}

// Where the journal is, and the way out: nothing but the journal holds the
// file's other side, and only the user can tell whether the file is as wanted.
QString KeptMessage(const QByteArray& journal, const QString& file, const QString& reason)
{
    if (!ToldKept().insert(journal).second)
        return {};
    return IoError(Restoring(), file,
                   reason + Said("files", "\nжурнал оставлен: «%1»; когда файл будет таким, как вам нужно, "
                                          "журнал можно удалить")
                                .arg(Shown(journal)))
        .message();
}

// Finishes the rewrite one journal names; returns what to tell, if anything.
QString Finish(const QByteArray& folder, const QByteArray& journal)
{
    const Descriptor own(
        ::open(journal.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (own.get() < 0) {
        if (errno == ENOENT)
            return {}; // another run finished it meanwhile
        return KeptMessage(journal, Shown(journal), QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat mine {};
    struct stat named {};
    // A live run holds its journal's lock; one that lost the name meanwhile is
    // another run's business.
    if (::flock(own.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(own.get(), &mine) != 0 ||
        !S_ISREG(mine.st_mode) || ::lstat(journal.constData(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev)
        return {};
    QByteArray bytes;
    bytes.clear();
    if (!ReadToEnd(own.get(), bytes, std::numeric_limits<qsizetype>::max()))
        return KeptMessage(journal, Shown(journal), QString::fromLocal8Bit(std::strerror(errno)));
    const std::optional<JournalRecord> record = ParseJournal(bytes);
    if (!record) {
        ::unlink(journal.constData());
        return {};
    }
    const QString file = Shown(record->path);
    const QString gone = Said("files", "файла больше нет или его заменили другим");
    const Descriptor target(
        ::open(record->path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (target.get() < 0)
        return KeptMessage(journal, file,
                           errno == ENOENT || errno == ELOOP ? gone
                                                             : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat now {};
    if (::fstat(target.get(), &now) != 0)
        return KeptMessage(journal, file, QString::fromLocal8Bit(std::strerror(errno)));
    const std::int64_t least = std::min(record->sizeBefore, record->sizeAfter);
    const std::int64_t most = std::max(record->sizeBefore, record->sizeAfter);
    if (!S_ISREG(now.st_mode) || now.st_dev != record->device || now.st_ino != record->inode ||
        now.st_size < least || now.st_size > most)
        return KeptMessage(journal, file, gone);
    // The same inode number may be another file made at the path since.
    if (record->born) {
        std::optional<BirthTime> born;
        if (const int error = BirthOf(target.get(), born))
            return KeptMessage(journal, file, QString::fromLocal8Bit(std::strerror(error)));
        if (born != record->born)
            return KeptMessage(journal, file, gone);
    }
    // A lock held elsewhere keeps the journal for a later run, as it would
    // refuse the file to a run; the program's own readers are waited for, and
    // kept waiting until the file is whole.
    if (LockedElsewhere(target.get()) || HoldForRewrite(target.get()) == EWOULDBLOCK)
        return KeptMessage(journal, file, Said("files", "файл занят другой программой"));
    try {
        PutContent(target.get(), reinterpret_cast<const std::uint8_t*>(record->content.constData()),
                   static_cast<std::size_t>(record->content.size()), file);
    } catch (const IoError& error) {
        return KeptMessage(journal, file, error.reason());
    }
    if (::unlink(journal.constData()) != 0)
        return KeptMessage(journal, file, QString::fromLocal8Bit(std::strerror(errno)));
    (void)SyncDirectory(folder); // housekeeping: the file is whole either way
    ToldKept().erase(journal);
    return Said("files", "файл «%1» восстановлен после прерванной работы").arg(file);
}

} // namespace

QStringList FinishRewritesInPlace()
{
    return SweepStateFolder(nullptr, kJournalPrefix, [](const QByteArray& folder, int, const char* name) {
        return Finish(folder, folder + '/' + name);
    });
}
