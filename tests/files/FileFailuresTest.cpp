// The RC4 run meeting a lock or a lease, another program changing the file
// meanwhile, a backup that cannot be made, a full disk or a kill: the chosen
// file holds its old bytes or the whole new ones, never a mix, an older backup
// stays as it was unless the whole new one replaced it, nothing half-written
// is left beside them, and the window is usable again.
#include "BackupCopy.h"
#include "LockHolder.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"
#include "SmallDisk.h"
#include "StateFolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rc4test;

namespace {

using FileFailures = RunTest;

// Takes the immutable flag off a file again, if it has it, so that it can go.
void ClearImmutable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

int OpenDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

TEST_F(FileFailures, FileLockedElsewhereIsBusy)
{
    const QString path = pathOf(QStringLiteral("locked.txt"));
    const QByteArray plain = "held by another program"_b;
    for (const auto kind :
         {LockHolder::Flock, LockHolder::OpenFileDescription, LockHolder::Process, LockHolder::Lease}) {
        SCOPED_TRACE(kind == LockHolder::Flock     ? "flock"
                     : kind == LockHolder::Process ? "fcntl, process"
                     : kind == LockHolder::Lease   ? "read lease"
                                                   : "fcntl, open file");
        ASSERT_TRUE(WriteFile(path, plain));
        LockHolder holder(path, kind);
        ASSERT_TRUE(holder.held());

        const int descriptors = OpenDescriptors();
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        ExpectIoFailure(Outcome(window), {}, path, QStringLiteral("занят"), QStringLiteral("key"));
        EXPECT_TRUE(ReadFile(path) == plain);
        EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("locked.txt")});
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the refused file was left open";

        holder.release();
        FakeWindow again = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(again);
        EXPECT_TRUE(again.messages.isEmpty());
        EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
    }
}

// The kinds of lock another program could take on path now, without waiting:
// each of them by a descriptor of its own, the lease (which needs the file
// open for writing nowhere) last.
QStringList LocksFree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QStringList free;
    const int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {QStringLiteral("cannot open")};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        free << QStringLiteral("flock");
    ::flock(fd, LOCK_UN);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
        free << QStringLiteral("fcntl, open file");
    whole.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &whole);
    whole.l_type = F_WRLCK;
    // A record lock of this process would not meet one of this process's;
    // F_GETLK sees the others', the run's open file descriptions included.
    whole.l_pid = 0;
    if (::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type == F_UNLCK)
        free << QStringLiteral("fcntl, process");
    ::close(fd);
    const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0 && ::fcntl(reader, F_SETLEASE, F_RDLCK) == 0) {
        free << QStringLiteral("lease");
        ::fcntl(reader, F_SETLEASE, F_UNLCK);
    }
    if (reader >= 0)
        ::close(reader);
    return free;
}

// A refused file is closed, and so unlocked, before its message waits for the
// user: another program (or a second Ombrel) may take any kind of lock on it
// and open it for writing meanwhile.
TEST_F(FileFailures, RefusedFileIsNotHeldWhileItsMessageWaits)
{
    const QString path = pathOf(QStringLiteral("refused.txt"));
    struct Row {
        const char* name;
        QByteArray content;
        const char* message;
    };
    const Row rows[] = {
        {"wrong key", ReferenceEncrypted("other key"_b, "plain"_b), "Неверный ключ"},
        {"too large", QByteArray(524'289, 'a'), "Файл пуст или превышено ограничение 512 kb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteFile(path, row.content));
        const int descriptors = OpenDescriptors();
        FakeWindow window = WindowFor(path, QStringLiteral("key"));
        QStringList free;
        int openWhileWaiting = -1;
        window.onMessage = [&](FakeWindow&, const QString&) {
            openWhileWaiting = OpenDescriptors() - descriptors;
            free = LocksFree(path);
        };
        RC4FileRun(window);
        EXPECT_EQ(window.messages, QStringList{QString::fromUtf8(row.message)});
        EXPECT_EQ(openWhileWaiting, 0) << "the file was still open while its message waited";
        EXPECT_EQ(free, (QStringList{QStringLiteral("flock"), QStringLiteral("fcntl, open file"),
                                     QStringLiteral("fcntl, process"), QStringLiteral("lease")}));
        EXPECT_TRUE(ReadFile(path) == row.content);
    }
}

// Another program changes the file between the run's read and its rename (the
// window's pump runs in between): the run refuses, that program's change
// stands, and an older backup stays as it was.
TEST_F(FileFailures, FileChangedByAnotherProgramMeanwhileIsNotReplaced)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString backup = BackupPath(path);
    const QByteArray plain = RandomBytes(3 * kCipherPiece, 43);
    const QByteArray oldBackup = "the backup of an earlier version"_b;
    const QByteArray native = QFile::encodeName(path);
    const auto append = [&] {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write("more"_b) == 4;
    };
    const auto truncate = [&] { return ::truncate(native.constData(), 100) == 0; };
    // Same size, in place; the clock is let move on first, so that the times
    // differ from those of the file the test wrote.
    const auto editInPlace = [&] {
        ::usleep(20'000);
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.write("EDITED"_b) == 6;
    };
    const auto replace = [&] {
        const QString other = pathOf(QStringLiteral("new.txt"));
        return WriteFile(other, "a new file"_b) &&
               ::rename(QFile::encodeName(other).constData(), native.constData()) == 0;
    };
    const auto linkElsewhere = [&] {
        return ::link(native.constData(),
                      QFile::encodeName(pathOf(QStringLiteral("other-name"))).constData()) == 0;
    };
    const auto remove = [&] { return ::unlink(native.constData()) == 0; };
    // What the other program leaves, from the file as it was.
    const auto same = [](const QByteArray& was) { return was; };
    struct Row {
        const char* name;
        std::function<bool()> change;
        std::function<QByteArray(const QByteArray& was)> after;
        QStringList entries;
        const char* reason;
    };
    const QStringList both{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")};
    const Row rows[] = {
        {"appended to", append, [](const QByteArray& was) { return was + "more"_b; }, both,
         "изменила или заменила другая программа"},
        {"truncated", truncate, [](const QByteArray& was) { return was.left(100); }, both,
         "изменила или заменила другая программа"},
        {"edited in place, same size", editInPlace,
         [](const QByteArray& was) { return "EDITED"_b + was.mid(6); }, both,
         "изменила или заменила другая программа"},
        {"replaced by another file", replace, [](const QByteArray&) { return "a new file"_b; }, both,
         "изменила или заменила другая программа"},
        {"given another name", linkElsewhere, same, both + QStringList{QStringLiteral("other-name")},
         "изменила или заменила другая программа"},
        {"removed",
         remove,
         [](const QByteArray&) { return "<unreadable>"_b; },
         {QStringLiteral("a.txt.bak")},
         "изменила или заменила другая программа"},
    };
    for (const Row& row : rows) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (encrypted ? ", decrypting" : ", encrypting"));
            for (const QString& name : Entries(dir()))
                ASSERT_TRUE(QFile::remove(pathOf(name)));
            const QByteArray before = encrypted ? ReferenceEncrypted("key"_b, plain) : plain;
            ASSERT_TRUE(WriteFile(path, before));
            ASSERT_TRUE(WriteFile(backup, oldBackup));
            FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
            bool changed = false;
            window.onPump = [&](FakeWindow&) {
                if (!changed)
                    changed = row.change();
            };
            RC4FileRun(window);
            ASSERT_TRUE(changed);
            ExpectIoFailure(Outcome(window), ProgressLines(before.size()) + StartCipherLines(), path,
                            QString::fromUtf8(row.reason), QStringLiteral("key"));
            EXPECT_TRUE(ReadFile(path) == row.after(before)) << "the other program's change was lost";
            EXPECT_TRUE(ReadFile(backup) == oldBackup);
            EXPECT_EQ(Entries(dir()), row.entries);
        }
    }
}

// The file's folder is swapped, while the run pumps, for another that holds a
// namesake: the file itself is untouched, only the way its name leads has
// changed. The run refuses, and neither the file, its older backup, nor the
// namesake in the other folder is changed, nor a backup put beside it.
TEST_F(FileFailures, FolderSwappedUnderTheRunLeavesBothFoldersAlone)
{
    const QString folder = pathOf(QStringLiteral("folder"));
    const QString moved = pathOf(QStringLiteral("moved"));
    const QString other = pathOf(QStringLiteral("other"));
    const QString path = folder + QStringLiteral("/a.txt");
    const QByteArray plain = RandomBytes(3 * kCipherPiece, 44);
    const QByteArray oldBackup = "the backup of an earlier version"_b;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "decrypting" : "encrypting");
        for (const QString& name : Entries(dir()))
            ASSERT_TRUE(QDir(pathOf(name)).removeRecursively());
        ASSERT_TRUE(QDir().mkdir(folder) && QDir().mkdir(other));
        const QByteArray before = encrypted ? ReferenceEncrypted("key"_b, plain) : plain;
        ASSERT_TRUE(WriteFile(path, before));
        ASSERT_TRUE(WriteFile(BackupPath(path), oldBackup));
        ASSERT_TRUE(WriteFile(other + QStringLiteral("/a.txt"), "the namesake"_b));
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        bool swapped = false;
        window.onPump = [&](FakeWindow&) {
            if (!swapped)
                swapped = ::rename(QFile::encodeName(folder).constData(),
                                   QFile::encodeName(moved).constData()) == 0 &&
                          ::rename(QFile::encodeName(other).constData(),
                                   QFile::encodeName(folder).constData()) == 0;
        };
        RC4FileRun(window);
        ASSERT_TRUE(swapped);
        ExpectIoFailure(Outcome(window), ProgressLines(before.size()) + StartCipherLines(), path,
                        QStringLiteral("изменила или заменила другая программа"), QStringLiteral("key"));
        EXPECT_TRUE(ReadFile(moved + QStringLiteral("/a.txt")) == before);
        EXPECT_TRUE(ReadFile(moved + QStringLiteral("/a.txt.bak")) == oldBackup);
        EXPECT_TRUE(ReadFile(path) == "the namesake"_b);
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("a.txt")});
        EXPECT_EQ(Entries(moved), (QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")}));
    }
}

// Asked for, a backup that cannot be made stops the run before anything
// changes: the message names the backup and why, the file and an older backup
// stay as they were, and nothing is left beside them.
TEST_F(FileFailures, BackupThatCannotBeMadeStopsTheRun)
{
    const QByteArray plain = RandomBytes(2 * kCipherPiece + 7, 47);
    const QByteArray oldBackup = "the backup of an earlier version"_b;
    struct Row {
        const char* name;
        QString fileName;
        // Prepares the backup's place; false when this system cannot, with why.
        std::function<std::string(const QString& backup)> prepare;
        bool olderBackup; // a file of oldBackup stands at the backup's name
        int error;
        bool asNobody; // the run is nobody's, on nobody's file
    };
    const auto nothing = [](const QString&) { return std::string(); };
    const Row rows[] = {
        {"a directory in the backup's place", QStringLiteral("a.txt"),
         [](const QString& backup) {
             return ::mkdir(QFile::encodeName(backup).constData(), 0755) == 0 ? "" : std::strerror(errno);
         },
         false, EISDIR, false},
        {"an immutable older backup", QStringLiteral("a.txt"),
         [](const QString& backup) -> std::string {
             const int fd = ::open(QFile::encodeName(backup).constData(), O_RDONLY | O_CLOEXEC);
             int flags = 0;
             const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
             const int error = errno;
             if (fd >= 0)
                 ::close(fd);
             return set ? ""
                        : std::string("cannot make a file immutable here (chattr +i): ") +
                              std::strerror(error);
         },
         true, EPERM, false},
        {"someone else's older backup in a sticky folder", QStringLiteral("a.txt"),
         [&](const QString& backup) -> std::string {
             if (!IsRoot())
                 return "needs root to give the backup to another user";
             if (::chmod(QFile::encodeName(dir()).constData(), 01777) != 0 ||
                 ::chown(QFile::encodeName(backup).constData(), 4343, 4343) != 0)
                 return std::strerror(errno);
             return "";
         },
         true, EPERM, true},
        // 126 Cyrillic letters are 252 bytes: the name fits, its ".bak" does not.
        {"a name too long for \".bak\"", QString(126, QChar(0x0416)), nothing, false, ENAMETOOLONG, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : Entries(dir()))
            ASSERT_TRUE(QFile::remove(pathOf(name)) || QDir(pathOf(name)).removeRecursively());
        ASSERT_EQ(::chmod(QFile::encodeName(dir()).constData(), 0755), 0);
        const QString path = pathOf(row.fileName);
        const QString backup = BackupPath(path);
        ASSERT_TRUE(WriteFile(path, plain));
        if (row.olderBackup) {
            ASSERT_TRUE(WriteFile(backup, oldBackup, 0644));
        }
        const std::string unavailable = row.prepare(backup);
        if (!unavailable.empty()) {
            std::printf("[ skipped case ] %s: %s\n", row.name, unavailable.c_str());
            continue;
        }
        if (row.asNobody) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup), 0);
        }
        const QStringList entries = Entries(dir());
        const std::string outcome = InChild(row.asNobody ? As::Nobody : As::Self, [&] {
            FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
            RC4FileRun(window);
            return Outcome(window);
        });
        ClearImmutable(backup);
        ExpectIoFailure(outcome, ProgressLines(plain.size()) + StartCipherLines(), backup, Reason(row.error),
                        QStringLiteral("key"), path);
        EXPECT_TRUE(ReadFile(path) == plain);
        if (row.olderBackup) {
            EXPECT_TRUE(ReadFile(backup) == oldBackup);
        }
        EXPECT_EQ(Entries(dir()), entries);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir()).constData(), 0755), 0);
}

class FullDisk : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        disk_ = pathOf(QStringLiteral("small"));
        ASSERT_EQ(::mkdir(QFile::encodeName(disk_).constData(), 0755), 0);
        mount_ = std::make_unique<SmallDisk>(disk_, "256k");
        if (!mount_->mounted())
            GTEST_SKIP() << "cannot mount a 256 KB tmpfs to fill (needs root): "
                         << std::strerror(mount_->error());
    }
    void TearDown() override
    {
        if (mount_ && mount_->mounted()) {
            EXPECT_TRUE(mount_->unmount()) << std::strerror(mount_->error());
        }
    }

    QString disk_;
    std::unique_ptr<SmallDisk> mount_;
};

TEST_F(FullDisk, LeavesTheOldFileAndAnOlderBackupWholeAndNoTemporaryFile)
{
    const QString path = disk_ + QStringLiteral("/a.txt");
    const QString backup = BackupPath(path);
    // On 256 KB, 160 KB fits once, not twice; 100 KB fits twice, not three times.
    const QByteArray large = RandomBytes(160 * 1024, 23);
    const QByteArray medium = RandomBytes(100 * 1024, 24);
    const QByteArray oldBackup = "the backup of an earlier version"_b;
    struct Case {
        const char* name;
        QByteArray before;
        bool backup;
        bool olderBackup;
    };
    // The backup is the file's own inode, which takes no room: only the new
    // content has to fit.
    const Case cases[] = {
        {"encrypting", large, false, false},
        {"encrypting with a backup", large, true, false},
        {"encrypting with a backup over an older one", large, true, true},
        {"decrypting", ReferenceEncrypted("key"_b, large), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(backup);
        ASSERT_TRUE(WriteFile(path, c.before));
        if (c.olderBackup) {
            ASSERT_TRUE(WriteFile(backup, oldBackup));
        }
        const QStringList entries = Entries(disk_);
        FakeWindow window = WindowFor(path, QStringLiteral("key"), c.backup);
        RC4FileRun(window);
        ExpectIoFailure(Outcome(window), ProgressLines(c.before.size()) + StartCipherLines(), path,
                        Reason(ENOSPC), QStringLiteral("key"), path);
        EXPECT_TRUE(ReadFile(path) == c.before);
        if (c.olderBackup) {
            EXPECT_TRUE(ReadFile(backup) == oldBackup);
        }
        EXPECT_EQ(Entries(disk_), entries);
    }

    // A file that fits twice is encrypted with its backup, over an older one.
    ASSERT_TRUE(WriteFile(path, medium));
    ASSERT_TRUE(WriteFile(backup, oldBackup));
    const ino_t inode = Lstat(path).st_ino;
    FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'|').toStdString();
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, medium));
    EXPECT_TRUE(ReadFile(backup) == medium);
    EXPECT_EQ(Lstat(backup).st_ino, inode);
    EXPECT_EQ(Lstat(backup).st_nlink, 1u);
}

// In place (the file has a second name), the room for the new content's
// growth is asked for before the first byte is overwritten: a disk full to its
// last block stops the run before the file is touched, under both names.
TEST_F(FullDisk, InPlaceTheRunStopsBeforeTheFileIsTouched)
{
    const QString path = disk_ + QStringLiteral("/a.txt");
    const QString second = disk_ + QStringLiteral("/second-name.txt");
    // Whole blocks: the 13 bytes of the header need one more.
    const QByteArray plain = RandomBytes(64 * 1024, 25);
    ASSERT_TRUE(WriteFile(path, plain));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    {
        QFile filler(disk_ + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    FakeWindow window = WindowFor(path, QStringLiteral("key"), false);
    RC4FileRun(window);
    ASSERT_EQ(window.messages.size(), 1) << window.messages.join(u'|').toStdString();
    EXPECT_TRUE(window.messages.front().contains(Reason(ENOSPC))) << window.messages.front().toStdString();
    EXPECT_TRUE(ReadFile(path) == plain) << "the file was touched";
    EXPECT_EQ(Lstat(path).st_ino, Lstat(second).st_ino);
    EXPECT_EQ(QDir(QFile::decodeName(StateFolder())).entryList(QDir::Files), QStringList())
        << "a journal stays";
}

// Whether this folder's file system makes unnamed files (O_TMPFILE): then a
// killed run leaves a temporary file only if killed in the few calls between
// naming it and renaming it.
bool MakesUnnamedFiles(const QString& directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

enum class BackupSetting { None, First, OverOlder };

class KilledRun : public RunTest, public testing::WithParamInterface<BackupSetting> {};

// Children run the whole encryption and are killed at many moments: from
// inside the cipher loop, and at random delays that fall into the writing of
// the backup, the temporary file and the renames. Without a backup, with the
// first one and with one over an older one.
TEST_P(KilledRun, LeavesTheOldOrTheNewFileNeverAMix)
{
    const BackupSetting setting = GetParam();
    const bool withBackup = setting != BackupSetting::None;
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString backup = BackupPath(path);
    const qsizetype size = 256 * 1024;
    const QByteArray plain = RandomBytes(size, 29);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    const QByteArray oldBackup =
        setting == BackupSetting::OverOlder ? "the backup of an earlier version"_b : "<unreadable>"_b; // none
    const QStringList kept = setting == BackupSetting::None
                                 ? QStringList{QStringLiteral("a.txt")}
                                 : QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")};

    const auto trial = [&](std::int64_t killAtPump, std::chrono::microseconds killAfter) {
        EXPECT_TRUE(WriteFile(path, plain));
        QFile::remove(backup);
        if (setting == BackupSetting::OverOlder) {
            EXPECT_TRUE(WriteFile(backup, oldBackup));
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            FakeWindow window = WindowFor(path, QStringLiteral("key"), withBackup);
            if (killAtPump > 0)
                window.onPump = [killAtPump](FakeWindow& w) {
                    if (w.pumps == killAtPump)
                        ::raise(SIGKILL);
                };
            RC4FileRun(window);
            ::_exit(window.messages.isEmpty() ? 0 : 1);
        }
        if (killAfter.count() >= 0) {
            ::usleep(static_cast<useconds_t>(killAfter.count()));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::make_pair(status, std::chrono::steady_clock::now() - started);
    };

    // One run left alone gives the time over which the kills are spread.
    const auto [undisturbed, took] = trial(0, std::chrono::microseconds(-1));
    ASSERT_TRUE(WIFEXITED(undisturbed) && WEXITSTATUS(undisturbed) == 0);
    ASSERT_TRUE(ReadFile(path) == encrypted);
    ASSERT_EQ(Entries(dir()), withBackup ? (QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")})
                                         : QStringList{QStringLiteral("a.txt")});
    // The spread follows the machine: when a stretch of kills all come too
    // early (only old files) it widens, when they all come too late it narrows.
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 3 / 2;
    int oldInStretch = 0;
    int newInStretch = 0;

    std::mt19937 random(31);
    int oldSeen = 0;
    int newSeen = 0;
    int delayedKills = 0;
    int leftovers = 0;
    QStringList seenLeft; // the temporary files the kills left, each counted once
    // Enough delayed kills that a named temporary file, left by about one in
    // ten of them even without a backup, shows; more for a figure:
    // OMBREL_KILLS=6000.
    const char* asked = std::getenv("OMBREL_KILLS");
    const int leastDelayedKills = asked ? std::max(192, std::atoi(asked)) : 192;
    constexpr int kPumpKills = 16;
    const int mostDelayedKills = std::max(640, leastDelayedKills);
    for (int n = 0; n < kPumpKills + mostDelayedKills; ++n) {
        const bool fromPump = n < kPumpKills;
        if (!fromPump && n >= kPumpKills + leastDelayedKills && oldSeen > 0 && newSeen > 0)
            break;
        const int status =
            fromPump ? trial(1 + n * (size / kCipherPiece) / 16, std::chrono::microseconds(-1)).first
                     : trial(0, std::chrono::microseconds(random() % static_cast<unsigned>(span.count() + 1)))
                           .first;
        SCOPED_TRACE(testing::Message() << "trial " << n);
        const QByteArray now = ReadFile(path);
        const QByteArray nowBackup = ReadFile(backup);
        ASSERT_TRUE(now == plain || now == encrypted) << "the file holds neither its old nor its new content";
        if (withBackup) {
            ASSERT_TRUE(nowBackup == oldBackup || nowBackup == plain)
                << "the backup is half written, or gone from over an older one";
        } else {
            ASSERT_TRUE(!QFile::exists(backup)) << "a backup nobody asked for";
        }
        if (now == encrypted && withBackup) {
            ASSERT_TRUE(nowBackup == plain) << "the file was rewritten before its backup was safe";
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(now == encrypted);
        }
        if (fromPump) {
            EXPECT_TRUE(now == plain);
        } else {
            ++delayedKills;
            ++(now == plain ? oldSeen : newSeen);
            ++(now == plain ? oldInStretch : newInStretch);
            if (oldInStretch + newInStretch == 16) {
                if (newInStretch == 0)
                    span *= 2;
                else if (oldInStretch == 0)
                    span = std::max(span / 2, std::chrono::microseconds(1));
                oldInStretch = newInStretch = 0;
            }
        }
        // Each run first removes what the killed ones before it left, as
        // their records name it.
        for (const QString& name : Entries(dir()))
            if (!kept.contains(name) && !seenLeft.contains(name)) {
                ++leftovers;
                seenLeft << name;
            }
    }
    const auto leftNow = [&] {
        QStringList left = Entries(dir());
        for (const QString& name : kept)
            left.removeAll(name);
        return left;
    };
    // One more run, left alone, removes all that the killed ones left.
    const qsizetype leftAfterKills = leftNow().size();
    const auto [last, lastTook] = trial(0, std::chrono::microseconds(-1));
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0);
    EXPECT_TRUE(ReadFile(path) == encrypted);
    const QStringList leftAfterRun = leftNow();
    EXPECT_EQ(leftAfterRun, QStringList{}) << "the next run left what the killed ones left";
    EXPECT_EQ(Entries(QFile::decodeName(StateFolder() + "/temporaries")), QStringList{})
        << "records of temporary files stay";
    // Kills that all came too early or too late would have tested nothing.
    RecordProperty("delayed_kills", delayedKills);
    RecordProperty("delayed_kills_old", oldSeen);
    RecordProperty("delayed_kills_new", newSeen);
    RecordProperty("killed_with_temporary_file_left", leftovers);
    RecordProperty("left_after_the_kills", static_cast<int>(leftAfterKills));
    RecordProperty("left_after_one_more_run", static_cast<int>(leftAfterRun.size()));
    std::printf("[ kills ] %d from the pump, %d delayed (%d old, %d new); temporary files left: %d; "
                "there after the kills: %d, after one more run: %d\n",
                kPumpKills, delayedKills, oldSeen, newSeen, leftovers, static_cast<int>(leftAfterKills),
                static_cast<int>(leftAfterRun.size()));
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // Only a kill in the few calls between naming an unnamed file and renaming
    // it leaves one; a named temporary file, there from its first byte, is
    // left by a good part of all kills (nearly every one that leaves the file
    // old). With a backup, those few calls take in the backup's rename too,
    // which comes back to back with the file's; kills cluster around that
    // moment.
    if (MakesUnnamedFiles(dir())) {
        EXPECT_LE(leftovers * (GetParam() == BackupSetting::None ? 20 : 5), delayedKills)
            << "temporary files left behind although unnamed ones were made";
    }
}

INSTANTIATE_TEST_SUITE_P(Backups, KilledRun,
                         testing::Values(BackupSetting::None, BackupSetting::First, BackupSetting::OverOlder),
                         [](const testing::TestParamInfo<BackupSetting>& info) {
                             return info.param == BackupSetting::None ? std::string("WithoutBackup")
                                    : info.param == BackupSetting::First
                                        ? std::string("FirstBackup")
                                        : std::string("BackupOverAnOlderOne");
                         });

} // namespace
