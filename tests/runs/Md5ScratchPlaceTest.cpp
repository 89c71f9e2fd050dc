// What the MD5 run leaves and finds in the scratch place: the directories of
// killed runs go, everything else stays; live runs beside each other never
// disturb each other; the digest is taken over the bytes as they were staged;
// and the digest field never shows a digest beside an error.
#include "ChildProcess.h"
#include "Md5Padding.h"
#include "Md5Run.h"
#include "Md5TestSupport.h"

#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using md5test::md5sumText;

class Md5ScratchPlace : public md5test::RunFixture {
protected:
    // A directory under the scratch place, mode 0700 as a run makes its own,
    // with a scratch file in it when scratch is not empty.
    QString leftover(const QString& name, const QByteArray& scratch = {})
    {
        const QString dir = tmp + '/' + name;
        EXPECT_TRUE(QDir().mkdir(dir));
        EXPECT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
        if (!scratch.isEmpty()) {
            EXPECT_TRUE(WriteFile(dir + QStringLiteral("/temp.$$$"), scratch, 0600));
        }
        return dir;
    }
};

// An flock held on a directory through a descriptor of its own, as a live
// run holds one on its scratch directory.
class DirectoryLock {
public:
    explicit DirectoryLock(const QString& dir)
        : fd_(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~DirectoryLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

TEST_F(Md5ScratchPlace, DirectoriesOfKilledRunsAreRemovedAndNothingElse)
{
    const QByteArray staged = RandomBytes(100000, 1);
    const QString chosen = work + QStringLiteral("/chosen");
    ASSERT_TRUE(WriteFile(chosen, RandomBytes(5000, 2)));

    struct Row {
        const char* name;
        bool removed;
    };
    std::vector<Row> rows = {
        {"ombrel-Ab3xY9", true}, // a killed run's, its scratch file inside
        {"ombrel-q1w2e3", true}, // killed before it made its file
        // Not the names mkdtemp gives ours.
        {"ombrel-leftover", false},
        {"ombrel-abc12", false},
        {"ombrel-abc1234", false},
        {"ombrel-ab_c12", false},
        {"Ombrel-abc123", false},
        {"xombrel-abc123", false},
    };
    leftover(QStringLiteral("ombrel-Ab3xY9"), staged);
    leftover(QStringLiteral("ombrel-q1w2e3"));
    for (const char* name : {"ombrel-leftover", "ombrel-abc12", "ombrel-abc1234", "ombrel-ab_c12",
                             "Ombrel-abc123", "xombrel-abc123"})
        leftover(QString::fromLatin1(name), staged);

    // Something else in a directory of ours: the scratch file goes, the rest
    // and so the directory stay.
    const QString mixed = leftover(QStringLiteral("ombrel-Mixed1"), staged);
    ASSERT_TRUE(WriteFile(mixed + QStringLiteral("/notes.txt"), QByteArrayLiteral("mine")));
    // A plain file and a link by our name; the link leads to a directory
    // that holds a scratch file, which must not be reached through it.
    ASSERT_TRUE(WriteFile(tmp + QStringLiteral("/ombrel-File01"), staged));
    const QString target = work + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(WriteFile(target + QStringLiteral("/temp.$$$"), staged));
    ASSERT_TRUE(QFile::link(target, tmp + QStringLiteral("/ombrel-Link01")));
    // A live run's: its lock is held.
    const QString live = leftover(QStringLiteral("ombrel-Live01"), staged);
    const DirectoryLock liveLock(live);
    ASSERT_TRUE(liveLock.held());
    // Someone else's, which root could remove but must not.
    const bool asRoot = IsRoot();
    if (asRoot) {
        const QString theirs = leftover(QStringLiteral("ombrel-Other1"), staged);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
        ASSERT_EQ(::chown(QFile::encodeName(theirs + QStringLiteral("/temp.$$$")).constData(), 4242, 4242),
                  0);
    }

    FakeWindow w = windowFor(chosen);
    QString own;
    MD5FileRun(w, [&](const QString& scratch) { own = QFileInfo(scratch).path(); });
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
    EXPECT_EQ(w.key, md5sumText(chosen));
    EXPECT_FALSE(QFileInfo::exists(own));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = tmp + '/' + QLatin1String(row.name);
        EXPECT_EQ(QFileInfo::exists(dir), !row.removed);
        if (!row.removed) {
            EXPECT_EQ(ReadFile(dir + QStringLiteral("/temp.$$$")), staged);
        }
    }
    EXPECT_EQ(Entries(mixed), QStringList({"notes.txt"}));
    EXPECT_EQ(ReadFile(tmp + QStringLiteral("/ombrel-File01")), staged);
    EXPECT_EQ(QFileInfo(tmp + QStringLiteral("/ombrel-Link01")).symLinkTarget(), target);
    EXPECT_EQ(ReadFile(target + QStringLiteral("/temp.$$$")), staged);
    EXPECT_EQ(ReadFile(live + QStringLiteral("/temp.$$$")), staged);
    if (asRoot) {
        EXPECT_EQ(ReadFile(tmp + QStringLiteral("/ombrel-Other1/temp.$$$")), staged);
    }
}

// The user asks for the digest of a killed run's scratch file itself: it is
// read, not removed under the run's feet.
TEST_F(Md5ScratchPlace, LeftoverThatIsTheChosenFileStays)
{
    const QByteArray data = RandomBytes(70000, 3);
    const QString dir = leftover(QStringLiteral("ombrel-Chosen"), data);
    const QString chosen = dir + QStringLiteral("/temp.$$$");
    leftover(QStringLiteral("ombrel-Stale1"), data);

    FakeWindow w = windowFor(chosen);
    md5test::ExpectDigestedAndUntouched(w, chosen, data);
    EXPECT_EQ(Entries(tmp), QStringList({"ombrel-Chosen"}));
}

// Runs really killed part way, at moments from the first pump to the last
// blocks: the next run leaves no trace of them. A run killed in its last
// blocks has removed its whole scratch file already.
TEST_F(Md5ScratchPlace, NextRunRemovesWhatAKilledRunLeft)
{
    const QString path = work + QStringLiteral("/file");
    const QByteArray data = RandomBytes(md5test::beyondStagingLead(), 4);
    ASSERT_TRUE(WriteFile(path, data));
    const std::int64_t blocks = data.size() / 64 + 1;
    struct Case {
        std::int64_t killAt;
        qsizetype left;
    };
    for (const Case c : {Case{1, 1}, {2, 1}, {blocks / 8, 1}, {blocks, 0}}) {
        SCOPED_TRACE(c.killAt);
        const std::string report = InChild(As::Self, [&]() -> std::string {
            FakeWindow w = windowFor(path);
            w.onPump = [&](FakeWindow& fw) {
                if (fw.pumps == c.killAt)
                    ::raise(SIGKILL);
            };
            MD5FileRun(w);
            return "not killed";
        });
        ASSERT_TRUE(report.starts_with("child died")) << report;
        ASSERT_EQ(Entries(tmp).size(), c.left) << Entries(tmp).join(' ').toStdString();

        FakeWindow w = windowFor(path);
        MD5FileRun(w);
        EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
        EXPECT_EQ(w.key, md5sumText(path));
        EXPECT_EQ(Entries(tmp), QStringList());
    }
}

// Several programs' runs at once in one scratch place, each cleaning up
// after killed runs as it starts: none takes another's live directory, small
// files staged on the run's own thread and large ones on the writing thread.
TEST_F(Md5ScratchPlace, RunsAtTheSameTimeLeaveEachOtherAlone)
{
    const QString small = work + QStringLiteral("/small");
    const QString large = work + QStringLiteral("/large");
    ASSERT_TRUE(WriteFile(small, RandomBytes(300 * 1024, 5)));
    ASSERT_TRUE(WriteFile(large, RandomBytes(2 * 1024 * 1024 + 3, 6)));
    const QString smallDigest = md5sumText(small);
    const QString largeDigest = md5sumText(large);

    constexpr int kPrograms = 4;
    constexpr int kRuns = 25;
    std::vector<pid_t> children;
    std::vector<int> channels;
    for (int p = 0; p < kPrograms; ++p) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(channel[0]);
            std::string report;
            int failed = 0;
            for (int r = 0; r < kRuns; ++r) {
                const bool big = (r + p) % 2 == 0;
                FakeWindow w = windowFor(big ? large : small);
                MD5FileRun(w);
                if (w.key != (big ? largeDigest : smallDigest) && failed++ == 0)
                    report = (w.key + w.messages.join(' ')).toStdString();
            }
            if (failed > 0)
                report = std::to_string(failed) + " runs failed, the first with: " + report;
            (void)!::write(channel[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(channel[1]);
        children.push_back(pid);
        channels.push_back(channel[0]);
    }
    for (int p = 0; p < kPrograms; ++p) {
        std::string report;
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(channels[std::size_t(p)], chunk, sizeof chunk)) > 0)
            report.append(chunk, std::size_t(got));
        ::close(channels[std::size_t(p)]);
        int status = 0;
        ::waitpid(children[std::size_t(p)], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(report, std::string()) << "program " << p;
    }
    EXPECT_EQ(Entries(tmp), QStringList());
}

// The digest is taken over the bytes as they were staged: whatever is done to
// the scratch file or its directory afterwards, the window never shows the
// digest of something else.
TEST_F(Md5ScratchPlace, ScratchFileChangedAfterStagingCannotChangeTheDigest)
{
    const QString path = work + QStringLiteral("/file");
    const QByteArray data = RandomBytes(600 * 1024 + 3, 7);
    ASSERT_TRUE(WriteFile(path, data));
    const QString genuine = md5sumText(path);
    const QString moved = work + QStringLiteral("/moved");

    enum Tampering { Overwritten, DirectorySwapped };
    for (Tampering t : {Overwritten, DirectorySwapped}) {
        SCOPED_TRACE(int(t));
        QByteArray tampered;
        FakeWindow w = windowFor(path);
        MD5FileRun(w, [&](const QString& scratch) {
            tampered = RandomBytes(ReadFile(scratch).size(), 8);
            const QString dir = QFileInfo(scratch).path();
            if (t == DirectorySwapped) {
                ASSERT_TRUE(QDir().rename(dir, moved));
                ASSERT_TRUE(QDir().mkdir(dir));
            }
            ASSERT_TRUE(WriteFile(scratch, tampered));
        });
        EXPECT_NE(w.key, ReferenceDigestText(tampered));
        if (t == Overwritten) {
            EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
            EXPECT_EQ(w.key, genuine);
            EXPECT_EQ(Entries(tmp), QStringList());
        } else {
            // The run's own file is removed through its own directory; the
            // planted directory in its place is not the run's to empty, and
            // the failure to remove it is reported, with no digest beside it.
            EXPECT_EQ(Entries(moved), QStringList());
            EXPECT_EQ(w.key, QString());
            ASSERT_EQ(w.messages.size(), 1);
            EXPECT_TRUE(w.messages.front().startsWith(
                QStringLiteral("Ошибка ввода-вывода: не удалось удалить папку «%1/ombrel-").arg(tmp)))
                << w.messages.front().toStdString();
        }
        QDir(moved).removeRecursively();
        for (const QString& name : Entries(tmp))
            QDir(tmp + '/' + name).removeRecursively();
    }
}

// The bar counts the file's blocks while it is staged, not after.
TEST_F(Md5ScratchPlace, BarMovesWhileTheFileIsStaged)
{
    const QString path = work + QStringLiteral("/file");
    const QByteArray data = RandomBytes(3 * 1024 * 1024 + 57, 9);
    ASSERT_TRUE(WriteFile(path, data));
    FakeWindow w = windowFor(path);
    std::int64_t stepsWhenStaged = -1;
    std::int64_t maxWhenStaged = -1;
    MD5FileRun(w, [&](const QString&) {
        stepsWhenStaged = w.steps;
        maxWhenStaged = w.progressMax;
    });
    EXPECT_EQ(maxWhenStaged, data.size() / 64);
    EXPECT_EQ(stepsWhenStaged, data.size() / 64);
    EXPECT_EQ(w.steps, data.size() / 64 + 2); // 57 leaves no room for the length
    EXPECT_EQ(w.key, md5sumText(path));
}

// A file that grows or shrinks while it is read is read to its end: the
// length field counts the bytes digested, and the bar's maximum follows them.
TEST_F(Md5ScratchPlace, FileThatChangesSizeWhileReadIsDigestedAsRead)
{
    const QString path = work + QStringLiteral("/log");
    for (std::int64_t size : {std::int64_t(300 * 1024), std::int64_t(3 * 1024 * 1024 + 5)}) {
        for (const bool grows : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(size).arg(grows ? "grows" : "shrinks").toStdString());
            const QByteArray data = RandomBytes(size, 11);
            ASSERT_TRUE(WriteFile(path, data));
            const QByteArray final =
                grows ? data + RandomBytes(1000 * 1000 + 7, 12) : data.left(qsizetype(size / 2 + 3));
            FakeWindow w = windowFor(path);
            w.onPump = [&](FakeWindow& fw) {
                // Once the run has the file open and its size, before it reads.
                if (fw.pumps == 1) {
                    ASSERT_TRUE(WriteFile(path, final));
                }
            };
            QByteArray staged;
            MD5FileRun(w, [&](const QString& scratch) { staged = ReadFile(scratch); });
            EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
            EXPECT_EQ(w.key, ReferenceDigestText(final));
            EXPECT_EQ(staged.left(final.size()), final);
            EXPECT_EQ(staged.size(), final.size() + MD5PaddingLength(std::uint64_t(final.size())) + 8);
            EXPECT_EQ(w.progressMax, final.size() / 64);
        }
    }
}

// One state for the digest field: emptied before anything else, so that no
// message ever stands beside a digest, the previous file's included, and
// filled only once the scratch file is gone.
TEST_F(Md5ScratchPlace, DigestFieldIsEmptyUnlessTheRunSucceeded)
{
    const QString path = work + QStringLiteral("/file");
    ASSERT_TRUE(WriteFile(path, RandomBytes(5000, 10)));
    const QString digest = md5sumText(path);

    enum Ending { Digested, NoSuchFile, NoTemporaryPlace, RemovalFails };
    for (Ending ending : {Digested, NoSuchFile, NoTemporaryPlace, RemovalFails}) {
        SCOPED_TRACE(int(ending));
        qputenv("TMPDIR",
                QFile::encodeName(ending == NoTemporaryPlace ? work + QStringLiteral("/missing") : tmp));
        FakeWindow w = windowFor(ending == NoSuchFile ? work + QStringLiteral("/missing") : path);
        w.key = QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72");
        QStringList keysSeen;
        w.onPump = [&](FakeWindow& fw) { keysSeen << fw.key; };
        w.onMessage = [&](FakeWindow& fw, const QString&) { keysSeen << fw.key; };
        QString scratchPath;
        MD5FileRun(w, [&](const QString& scratch) {
            scratchPath = scratch;
            if (ending == RemovalFails) {
                // What stands under the file's name now cannot be unlinked.
                ASSERT_TRUE(QFile::remove(scratch));
                ASSERT_TRUE(QDir().mkdir(scratch));
            }
        });
        const QStringList lines = w.lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.front(), QStringLiteral("SetKeyText ''"));
        keysSeen.removeDuplicates();
        EXPECT_EQ(keysSeen, QStringList({QString()}));
        if (ending == Digested) {
            EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
            EXPECT_EQ(w.key, digest);
            EXPECT_EQ(Entries(tmp), QStringList());
            continue;
        }
        EXPECT_EQ(w.messages.size(), 1);
        EXPECT_EQ(w.key, QString());
        EXPECT_EQ(lines.filter(QStringLiteral("SetKeyText")), QStringList({"SetKeyText ''"}));
        if (ending == RemovalFails) {
            ASSERT_EQ(w.messages.size(), 1);
            EXPECT_EQ(w.messages.front(),
                      QStringLiteral("Ошибка ввода-вывода: не удалось удалить файл «%1»:\n%2")
                          .arg(scratchPath, QString::fromLocal8Bit(std::strerror(EISDIR))));
            QDir(QFileInfo(scratchPath).path()).removeRecursively();
        }
    }
}

} // namespace
