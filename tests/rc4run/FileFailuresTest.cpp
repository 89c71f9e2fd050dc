// The RC4 run meeting a lock, a full disk or a kill: the chosen file holds its
// old bytes or the whole new ones, never a mix, nothing half-written is left
// beside it, and the window is usable again.
#include "BackupCopy.h"
#include "LockHolder.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rc4test;

namespace {

using FileFailures = RunTest;

// Counts this process's descriptors through Linux's /proc. Reading that folder may itself need a
// descriptor, so a single count means little; compare two counts taken the same way.
int OpenDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

TEST_F(FileFailures, FileLockedElsewhereIsBusy)
{
    const QString path = pathOf(QStringLiteral("locked.txt"));
    const QByteArray plain = "held by another program"_b;
    for (const auto kind : {LockHolder::Flock, LockHolder::OpenFileDescription, LockHolder::Process}) {
        SCOPED_TRACE(kind == LockHolder::Flock     ? "flock"
                     : kind == LockHolder::Process ? "fcntl, process"
                                                   : "fcntl, open file");
        // Written anew for each kind of lock, because the round before ended with ciphertext under
        // this name.
        ASSERT_TRUE(WriteFile(path, plain));
        LockHolder holder(path, kind);
        ASSERT_TRUE(holder.held());

        // Counted once the holder has its lock, so that a descriptor it keeps in this process is
        // in both counts and only one leaked by the run makes a difference.
        const int descriptors = OpenDescriptors();
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        // The empty list means that the error is the first thing the window logs: the lock is met
        // before any progress is shown or any control disabled.
        ExpectIoFailure(Outcome(window), {}, path, QStringLiteral("занят"), QStringLiteral("key"));
        EXPECT_TRUE(ReadFile(path) == plain);
        // A backup was asked for, so this also shows that a refused run makes none.
        EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("locked.txt")});
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the refused file was left open";

        // With only the lock gone, the same file must go through, which shows that the lock was
        // the sole obstacle.
        holder.release();
        FakeWindow again = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(again);
        EXPECT_TRUE(again.messages.isEmpty());
        EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
    }
}

class FullDisk : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        disk_ = pathOf(QStringLiteral("small"));
        ASSERT_EQ(::mkdir(QFile::encodeName(disk_).constData(), 0755), 0);
        mount_ = std::make_unique<SmallDisk>(disk_, "256k");
        // A skip or a failed assertion here still leads to TearDown, though not to the test body,
        // so TearDown must cope with a null or unmounted mount_.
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

TEST_F(FullDisk, LeavesTheOldFileWholeAndNoTemporaryFile)
{
    const QString path = disk_ + QStringLiteral("/a.txt");
    // 160 KB fits once, not twice.
    const QByteArray plain = RandomBytes(160 * 1024, 23);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    struct Case {
        const char* name;
        QByteArray before;
        bool backup;
    };
    // With 160 of the 256 KB taken, at most 96 KB are free, too little for the new content or for
    // a backup. The decrypting case starts from ciphertext, so its progress maximum is that size
    // and not the plain one.
    const Case cases[] = {
        {"encrypting", plain, false},
        {"encrypting with a backup that does not fit either", plain, true},
        {"decrypting", encrypted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(path, c.before));
        FakeWindow window = WindowFor(path, QStringLiteral("key"), c.backup);
        RC4FileRun(window);
        // The disk fills only after the progress bar is set up and the controls are disabled, so
        // both groups of lines come before the report.
        ExpectIoFailure(Outcome(window), ProgressLines(c.before.size()) + StartCipherLines(), path,
                        Reason(ENOSPC), QStringLiteral("key"));
        EXPECT_TRUE(ReadFile(path) == c.before);
        EXPECT_EQ(Entries(disk_), QStringList{QStringLiteral("a.txt")});
    }
}

// Children run the whole encryption with a backup and are killed at many
// moments: from inside the cipher loop, and at random delays that fall into
// the writing of the backup, the temporary file and the renames.
TEST_F(FileFailures, KilledRunLeavesTheOldOrTheNewFileNeverAMix)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString backup = BackupPath(path);
    const qsizetype size = 256 * 1024;
    const QByteArray plain = RandomBytes(size, 29);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    const QByteArray oldBackup = "the backup of an earlier version"_b;

    // Runs one encryption in a child from the same two starting files and returns its wait status
    // and duration. A positive killAtPump makes the child kill itself at that pump; a killAfter of
    // zero or more makes the parent kill it after that delay. 0 and -1 switch these off, so
    // trial(0, -1) runs to its end. The checks are EXPECT because ASSERT cannot return from a
    // lambda that gives a value.
    const auto trial = [&](std::int64_t killAtPump, std::chrono::microseconds killAfter) {
        EXPECT_TRUE(WriteFile(path, plain));
        EXPECT_TRUE(WriteFile(backup, oldBackup));
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        // The child must leave through _exit: returning would run the rest of the test a second
        // time in a copy of the process.
        if (pid == 0) {
            FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
            if (killAtPump > 0)
                window.onPump = [killAtPump](FakeWindow& w) {
                    if (w.pumps == killAtPump)
                        ::raise(SIGKILL);
                };
            RC4FileRun(window);
            ::_exit(window.messages.isEmpty() ? 0 : 1);
        }
        // A child that has already finished stays a zombie until waitpid, so its pid cannot have
        // passed to another process, and its status still says that it exited normally.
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
    // The spread follows the machine: when a stretch of kills all come too
    // early (only old files) it widens, when they all come too late it narrows.
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 3 / 2;
    int oldInStretch = 0;
    int newInStretch = 0;

    std::mt19937 random(31);
    int oldSeen = 0;
    int newSeen = 0;
    int leftovers = 0;
    constexpr int kPumpKills = 16;
    constexpr int kLeastDelayedKills = 64;
    constexpr int kMostDelayedKills = 640;
    for (int n = 0; n < kPumpKills + kMostDelayedKills; ++n) {
        const bool fromPump = n < kPumpKills;
        // The delayed kills stop after 64 if both outcomes have been seen, at n = 80; otherwise
        // they go on up to 640.
        if (!fromPump && n >= kPumpKills + kLeastDelayedKills && oldSeen > 0 && newSeen > 0)
            break;
        // Pump kills are spread evenly over the pieces of the file: n = 0 dies at pump 1, n = 8
        // one pump past half the pieces. A delay is anything from 0 to span microseconds, both
        // included.
        const int status =
            fromPump ? trial(1 + n * (size / kCipherPiece) / 16, std::chrono::microseconds(-1)).first
                     : trial(0, std::chrono::microseconds(random() % static_cast<unsigned>(span.count() + 1)))
                           .first;
        SCOPED_TRACE(testing::Message() << "trial " << n);
        const QByteArray now = ReadFile(path);
        const QByteArray nowBackup = ReadFile(backup);
        ASSERT_TRUE(now == plain || now == encrypted) << "the file holds neither its old nor its new content";
        ASSERT_TRUE(nowBackup == oldBackup || nowBackup == plain) << "the backup is half written";
        // The reverse is allowed: an old file beside a new backup means the kill fell between the
        // two steps.
        if (now == encrypted) {
            ASSERT_TRUE(nowBackup == plain) << "the file was rewritten before its backup was safe";
        }
        // The child finished before its kill came, so it must have succeeded. A killed child may
        // leave the new file too, if it died after the replacement.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(now == encrypted);
        }
        // The cipher loop comes before the file is replaced, so these kills must leave the old
        // one. They stay out of the counts, where they would meet the demand for old files by
        // themselves.
        if (fromPump) {
            EXPECT_TRUE(now == plain);
        } else {
            ++(now == plain ? oldSeen : newSeen);
            ++(now == plain ? oldInStretch : newInStretch);
            // Judged after every 16 delayed kills: 16 old files turn a span of 6000 into 12000
            // microseconds, 16 new ones into 3000, and a mixture keeps it.
            if (oldInStretch + newInStretch == 16) {
                if (newInStretch == 0)
                    span *= 2;
                else if (oldInStretch == 0)
                    span = std::max(span / 2, std::chrono::microseconds(1));
                oldInStretch = newInStretch = 0;
            }
        }
        // SIGKILL gives the run no chance to clean up, so a stray temporary file is counted, not
        // failed, and removed before the next trial.
        for (const QString& name : Entries(dir()))
            if (name != QStringLiteral("a.txt") && name != QStringLiteral("a.txt.bak")) {
                ++leftovers;
                ASSERT_TRUE(QFile::remove(pathOf(name)));
            }
    }
    // Kills that all came too early or too late would have tested nothing.
    RecordProperty("delayed_kills_old", oldSeen);
    RecordProperty("delayed_kills_new", newSeen);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("killed_with_temporary_file_left", leftovers);
}

} // namespace
