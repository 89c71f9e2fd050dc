// Whatever happens to the RC4 run (no permission, a lock, a full disk, a kill),
// the chosen file holds its old bytes or the whole new ones, keeps its links,
// permissions and owner, and the window is usable again.
#include "BackupCopy.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

const char kSeparator = '\x1e';

// How a window looks after a run that stopped at an input/output error: the
// report, then the controls back as a completed run leaves them, and the path
// and key still in their fields.
QStringList RestoreLines()
{
    return QStringList{QStringLiteral("SetEnabled KeyEdit 1"),
                       QStringLiteral("SetEnabled FileEdit 1"),
                       QStringLiteral("SetEnabled OpnBtn 1"),
                       QStringLiteral("SetProgressPosition 0"),
                       QStringLiteral("SetEnabled CheckBox1 1"),
                       QStringLiteral("SetEnabled RC4Button 1"),
                       QStringLiteral("SetEnabled AlgBox 1"),
                       QStringLiteral("SetCursor Default"),
                       QStringLiteral("SetTag 0")};
}

// The window's log and fields as one text, so that a child can send it back.
std::string Outcome(const FakeWindow& window)
{
    QStringList parts = window.lines();
    parts << QStringLiteral("file=") + window.file << QStringLiteral("key=") + window.key;
    return parts.join(QChar(kSeparator)).toStdString();
}

QStringList Parts(const std::string& outcome)
{
    return QString::fromStdString(outcome).split(QChar(kSeparator));
}

// Checks an outcome that began with lines before and ended at an input/output
// error naming path and the system's reason.
void ExpectIoFailure(const std::string& outcome, const QStringList& before, const QString& path,
                     const QString& reason, const QString& key)
{
    const QStringList parts = Parts(outcome);
    ASSERT_EQ(parts.size(), before.size() + 1 + RestoreLines().size() + 2) << outcome;
    EXPECT_EQ(parts.mid(0, before.size()), before) << outcome;
    const QString report = parts[before.size()];
    EXPECT_TRUE(report.startsWith(QStringLiteral("ShowMessage 'Ошибка ввода-вывода"))) << outcome;
    EXPECT_TRUE(report.contains(path)) << outcome;
    EXPECT_TRUE(report.contains(reason)) << outcome << "\nexpected reason: " << reason.toStdString();
    EXPECT_EQ(parts.mid(before.size() + 1, RestoreLines().size()), RestoreLines()) << outcome;
    EXPECT_EQ(parts[parts.size() - 2], QStringLiteral("file=") + path);
    EXPECT_EQ(parts.last(), QStringLiteral("key=") + key);
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QStringList ProgressLines(qsizetype max)
{
    return QStringList{QStringLiteral("ShowProgress"), QStringLiteral("SetProgressPosition 0"),
                       QStringLiteral("SetProgressMax %1").arg(max)};
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

void Chown(const QString& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << std::strerror(errno);
}

// A file of nobody's in a new directory of nobody's, for a child that runs as
// nobody; group is the file's group.
void MakeNobodysFile(const QString& path, const QByteArray& bytes, mode_t directoryMode, mode_t mode,
                     gid_t group = kNogroup)
{
    const QString directory = QFileInfo(path).path();
    ASSERT_EQ(::mkdir(QFile::encodeName(directory).constData(), directoryMode), 0) << std::strerror(errno);
    Chown(directory, kNobody, kNogroup);
    WriteFile(path, bytes, mode);
    Chown(path, kNobody, group);
}

using FileSafety = RunTest;

// As root, the attempt runs as nobody on root's file; as anyone else, on the
// user's own file made read-only, once the system is seen to refuse writing.
TEST_F(FileSafety, FileTheUserMayNotWriteIsRefusedUnchanged)
{
    const bool root = IsRoot();
    const QString path = pathOf(QStringLiteral("root's.txt"));
    const QByteArray plain = "only root may change this"_b;
    WriteFile(path, plain, root ? 0644 : 0444);
    if (!root) {
        const int probe = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        ASSERT_LT(probe, 0) << "a read-only file opened for writing";
    }

    const std::string outcome = InChild(root ? As::Nobody : As::Self, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        return Outcome(window);
    });
    ExpectIoFailure(outcome, {}, path, Reason(EACCES), QStringLiteral("key"));
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("root's.txt")});
}

TEST_F(FileSafety, OrdinaryUserEncryptsAndDecryptsOwnFile)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString home = pathOf(QStringLiteral("home"));
    const QString path = home + QStringLiteral("/mine.txt");
    const QByteArray plain = RandomBytes(3000, 17);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0700, 0640));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow encrypt = WindowFor(path, QStringLiteral("ключ"), true);
        RC4FileRun(encrypt);
        if (!encrypt.messages.isEmpty())
            return encrypt.messages.join('\n').toStdString();
        if (ReadFile(path) != ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain))
            return std::string("not encrypted as expected");
        FakeWindow decrypt = WindowFor(path, QStringLiteral("ключ"));
        RC4FileRun(decrypt);
        return decrypt.messages.join('\n').toStdString();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Lstat(path).st_mode & 07777, 0640u);
    EXPECT_EQ(Lstat(path).st_uid, kNobody);
    EXPECT_EQ(Lstat(BackupPath(path)).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(home), (QStringList{QStringLiteral("mine.txt"), QStringLiteral("mine.txt.bak")}));
}

// A user may write a file of a group they are not in, but cannot give the new
// file that group: the group's bits then go, from the file and its backup
// alike, so that no other group gains access to either.
TEST_F(FileSafety, GroupThatCannotBeKeptGetsNoAccess)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("home/shared.txt"));
    const QByteArray plain = RandomBytes(2000, 23);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0700, 0660, 0));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        return window.messages.join('\n').toStdString();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
    for (const QString& written : {path, BackupPath(path)}) {
        const struct stat st = Lstat(written);
        EXPECT_EQ(st.st_gid, kNogroup) << written.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0600u) << written.toStdString();
    }
}

// A directory the user may write and enter but not list cannot be opened to
// sync the rename; the rewrite has happened all the same and is no failure.
TEST_F(FileSafety, DirectoryThatCannotBeReadStillTakesTheRewrite)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("drop/letter.txt"));
    const QByteArray plain = RandomBytes(1500, 29);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0300, 0600));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(window);
        return window.messages.join('\n').toStdString() + (window.file.isEmpty() ? "" : " (path kept)");
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
}

// The new content is written beside the file, so a directory the user may not
// write refuses the run even for a file they may write; the file stays whole.
TEST_F(FileSafety, FileInADirectoryTheUserMayNotWriteIsLeftWhole)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("theirs.txt"));
    const QByteArray plain = "writable file, read-only directory"_b;
    WriteFile(path, plain, 0644);
    Chown(path, kNobody, kNogroup);

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(window);
        return Outcome(window);
    });
    QStringList before = ProgressLines(plain.size());
    before << QStringLiteral("SetCursor HourGlass") << QStringLiteral("SetTag 1")
           << QStringLiteral("SetEnabled FileEdit 0") << QStringLiteral("SetEnabled OpnBtn 0")
           << QStringLiteral("SetEnabled CheckBox1 0") << QStringLiteral("SetEnabled KeyEdit 0")
           << QStringLiteral("SetEnabled RC4Button 0") << QStringLiteral("SetEnabled AlgBox 0");
    ExpectIoFailure(outcome, before, path, Reason(EACCES), QStringLiteral("key"));
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("theirs.txt")});
}

int OpenDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Another program's lock on the file, of each kind programs take: flock on the
// whole file, an fcntl lock on an open file description, and a classic fcntl
// record lock, which belongs to a process and so is held by a child.
class LockHolder {
public:
    enum Kind { Flock, OpenFileDescription, Process };

    LockHolder(const QString& path, Kind kind)
    {
        const QByteArray native = QFile::encodeName(path);
        if (kind != Process) {
            // Both kinds belong to an open file description, so a second open
            // here meets the lock as another program would.
            fd_ = ::open(native.constData(), O_RDWR | O_CLOEXEC);
            struct flock range = WholeFile();
            held_ = fd_ >= 0 &&
                    (kind == Flock ? ::flock(fd_, LOCK_EX) == 0 : ::fcntl(fd_, F_OFD_SETLK, &range) == 0);
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(native.constData(), O_RDWR);
            struct flock range = WholeFile();
            const char locked = fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char locked = 'n';
        held_ = ::read(ready[0], &locked, 1) == 1 && locked == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }

    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        child_ = -1;
    }

private:
    static struct flock WholeFile()
    {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        return range;
    }

    int fd_ = -1;
    pid_t child_ = -1;
    bool held_ = false;
};

TEST_F(FileSafety, FileLockedElsewhereIsBusy)
{
    const QString path = pathOf(QStringLiteral("locked.txt"));
    const QByteArray plain = "held by another program"_b;
    for (const auto kind : {LockHolder::Flock, LockHolder::OpenFileDescription, LockHolder::Process}) {
        SCOPED_TRACE(kind == LockHolder::Flock     ? "flock"
                     : kind == LockHolder::Process ? "fcntl, process"
                                                   : "fcntl, open file");
        WriteFile(path, plain);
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

class FullDisk : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        disk_ = pathOf(QStringLiteral("small"));
        ASSERT_EQ(::mkdir(QFile::encodeName(disk_).constData(), 0755), 0);
        if (::mount("tmpfs", QFile::encodeName(disk_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a 256 KB tmpfs to fill (needs root): " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_) {
            EXPECT_EQ(::umount(QFile::encodeName(disk_).constData()), 0) << std::strerror(errno);
        }
    }

    QString disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, LeavesTheOldFileWholeAndNoTemporaryFile)
{
    const QString path = disk_ + QStringLiteral("/a.txt");
    // 160 KB fits once, not twice.
    const QByteArray plain = RandomBytes(160 * 1024, 23);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    QStringList startCipher{QStringLiteral("SetCursor HourGlass"),    QStringLiteral("SetTag 1"),
                            QStringLiteral("SetEnabled FileEdit 0"),  QStringLiteral("SetEnabled OpnBtn 0"),
                            QStringLiteral("SetEnabled CheckBox1 0"), QStringLiteral("SetEnabled KeyEdit 0"),
                            QStringLiteral("SetEnabled RC4Button 0"), QStringLiteral("SetEnabled AlgBox 0")};
    struct Case {
        const char* name;
        QByteArray before;
        bool backup;
    };
    const Case cases[] = {
        {"encrypting", plain, false},
        {"encrypting with a backup that does not fit either", plain, true},
        {"decrypting", encrypted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.before);
        FakeWindow window = WindowFor(path, QStringLiteral("key"), c.backup);
        RC4FileRun(window);
        ExpectIoFailure(Outcome(window), ProgressLines(c.before.size()) + startCipher, path, Reason(ENOSPC),
                        QStringLiteral("key"));
        EXPECT_TRUE(ReadFile(path) == c.before);
        EXPECT_EQ(Entries(disk_), QStringList{QStringLiteral("a.txt")});
    }
}

// Children run the whole encryption with a backup and are killed at many
// moments: from inside the cipher loop, and at random delays that fall into
// the writing of the backup, the temporary file and the renames.
TEST_F(FileSafety, KilledRunLeavesTheOldOrTheNewFileNeverAMix)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString backup = BackupPath(path);
    const qsizetype size = 256 * 1024;
    const QByteArray plain = RandomBytes(size, 29);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    const QByteArray oldBackup = "the backup of an earlier version"_b;

    const auto trial = [&](std::int64_t killAtPump, std::chrono::microseconds killAfter) {
        WriteFile(path, plain);
        WriteFile(backup, oldBackup);
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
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
        if (!fromPump && n >= kPumpKills + kLeastDelayedKills && oldSeen > 0 && newSeen > 0)
            break;
        const int status =
            fromPump ? trial(1 + n * (size / kCipherPiece) / 16, std::chrono::microseconds(-1)).first
                     : trial(0, std::chrono::microseconds(random() % static_cast<unsigned>(span.count() + 1)))
                           .first;
        SCOPED_TRACE(testing::Message() << "trial " << n);
        const QByteArray now = ReadFile(path);
        const QByteArray nowBackup = ReadFile(backup);
        ASSERT_TRUE(now == plain || now == encrypted) << "the file holds neither its old nor its new content";
        ASSERT_TRUE(nowBackup == oldBackup || nowBackup == plain) << "the backup is half written";
        if (now == encrypted) {
            ASSERT_TRUE(nowBackup == plain) << "the file was rewritten before its backup was safe";
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(now == encrypted);
        }
        if (fromPump) {
            EXPECT_TRUE(now == plain);
        } else {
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

TEST_F(FileSafety, SymbolicLinkStaysALinkAndItsTargetIsRewritten)
{
    const QString real = pathOf(QStringLiteral("real"));
    ASSERT_EQ(::mkdir(QFile::encodeName(real).constData(), 0755), 0);
    const QString target = real + QStringLiteral("/target.txt");
    const QString link = pathOf(QStringLiteral("link"));
    const QByteArray plain = RandomBytes(4000, 37);
    WriteFile(target, plain, 0640);
    ASSERT_EQ(::symlink("real/target.txt", QFile::encodeName(link).constData()), 0);

    FakeWindow encrypt = WindowFor(link, QStringLiteral("key"), true);
    RC4FileRun(encrypt);
    EXPECT_TRUE(encrypt.messages.isEmpty());
    EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    EXPECT_TRUE(ReadFile(target) == ReferenceEncrypted("key"_b, plain));
    EXPECT_EQ(Lstat(target).st_mode & 07777, 0640u);
    // The backup is named after what the user chose, as a copy of the link would be.
    EXPECT_TRUE(ReadFile(BackupPath(link)) == plain);
    EXPECT_EQ(Entries(dir()),
              (QStringList{QStringLiteral("link"), QStringLiteral("link.bak"), QStringLiteral("real")}));
    EXPECT_EQ(Entries(real), QStringList{QStringLiteral("target.txt")});

    FakeWindow decrypt = WindowFor(link, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    EXPECT_TRUE(ReadFile(target) == plain);
}

TEST_F(FileSafety, PermissionBitsAreKeptBothWays)
{
    // A mask that would narrow a file created with these modes.
    const mode_t mask = ::umask(077);
    const QString path = pathOf(QStringLiteral("a.txt"));
    for (const mode_t mode : {0600u, 0640u, 0604u, 0666u, 0755u, 04755u}) {
        SCOPED_TRACE(mode);
        WriteFile(path, "keep my permissions"_b, mode);
        FakeWindow encrypt = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(encrypt);
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
        FakeWindow decrypt = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(decrypt);
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(path), "keep my permissions"_b);
    }
    ::umask(mask);
}

TEST_F(FileSafety, RootKeepsTheOwnerAndGroupOfTheFileAndItsBackup)
{
    if (!IsRoot())
        GTEST_SKIP() << "only root can give a file to another owner";
    const QString path = pathOf(QStringLiteral("theirs.txt"));
    WriteFile(path, "owned by nobody"_b, 0640);
    Chown(path, kNobody, kNogroup);

    FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty());
    for (const QString& name : {path, BackupPath(path)}) {
        SCOPED_TRACE(name.toStdString());
        const struct stat st = Lstat(name);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNogroup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Encrypting would give the name a new file and leave the plain text readable
// under the other names, so it is refused; decrypting leaves them only the
// ciphertext, so it goes ahead.
TEST_F(FileSafety, HardLinkedFileIsNotEncryptedButIsDecrypted)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString other = pathOf(QStringLiteral("other-name.txt"));
    const QByteArray plain = "plain text under two names"_b;
    WriteFile(path, plain);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    FakeWindow encrypt = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(encrypt);
    ExpectIoFailure(Outcome(encrypt), ProgressLines(plain.size()), path, QStringLiteral("жёсткие ссылки"),
                    QStringLiteral("key"));
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Lstat(path).st_nlink, 2u);
    EXPECT_EQ(Entries(dir()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("other-name.txt")}));

    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    ASSERT_TRUE(QFile::remove(path) && QFile::remove(other));
    WriteFile(path, encrypted);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    FakeWindow decrypt = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(decrypt.messages.isEmpty());
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_TRUE(ReadFile(other) == encrypted);
    EXPECT_EQ(Lstat(path).st_nlink, 1u);
}

} // namespace
