// The private folder on tmpfs for plain text: made only on a memory file
// system, private, recorded while it lives, removed whole, and removed by the
// next run when its own run was killed, but never while that run lives.
#include "MemoryFolder.h"
#include "IoError.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises MemoryFolder against two real directories, one on disk and one under /dev/shm. The
// fixture points XDG_STATE_HOME into the disk directory, so records() sees just the records made
// during the test, apart from those of the user who runs it. A killed run is imitated by a forked
// child that leaves its folder and record behind; RemoveKilledMemoryFolders(), called in the
// parent, then plays the next run.
class MemoryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disk_.isValid());
        struct statfs fs {};
        if (!memory_.isValid() || ::statfs(QFile::encodeName(memory_.path()).constData(), &fs) != 0 ||
            fs.f_type != TMPFS_MAGIC)
            GTEST_SKIP() << "no tmpfs at /dev/shm";
        ::setenv("XDG_STATE_HOME", QFile::encodeName(disk_.filePath("state")).constData(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    std::vector<QByteArray> bases() const
    {
        // The disk directory stands first, so a test that expects its folder under memory_ also
        // shows a refused base being passed over for the next one.
        return {QFile::encodeName(disk_.path()), QFile::encodeName(memory_.path())};
    }
    QStringList records() const
    {
        // A state folder that does not exist gives an empty list too, the same as one without
        // records.
        return QDir(disk_.filePath("state/ombrel")).entryList(QDir::Files | QDir::Hidden);
    }

    // A run that makes a folder, writes into it and is killed: its folder.
    QString killedRun()
    {
        int report[2];
        EXPECT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            MemoryFolder folder(bases());
            folder.write("text", "plain");
            const QByteArray path = folder.path() + '\n';
            (void)!::write(report[1], path.constData(), static_cast<std::size_t>(path.size()));
            ::_exit(0); // no destructor runs, as under SIGKILL
        }
        ::close(report[1]);
        char buffer[4096];
        // The parent has closed its own write end, so a child that dies before writing gives end
        // of file here instead of an endless wait. The result is then an empty string, which
        // callers must check before using it as a path.
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        return QString::fromLocal8Bit(QByteArray(buffer, n > 0 ? n : 0).trimmed());
    }

    // Both directories delete themselves with the fixture, so folders that a test leaves behind on
    // purpose in memory_ go as well.
    QTemporaryDir disk_{QStringLiteral(OMBREL_TEST_DISK_DIR "/memory-folder-XXXXXX")};
    QTemporaryDir memory_{QStringLiteral("/dev/shm/ombrel-test-XXXXXX")};
};

// Returns the type bits along with the permissions, so one comparison checks both. Zero means that
// lstat failed, which the tests read as "nothing there"; a link is reported as itself, not as its
// target.
mode_t ModeOf(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

TEST_F(MemoryFolderTest, OnlyAMemoryFileSystemWillDo)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(disk_.path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is on tmpfs: no disk to refuse";
    const QStringList before = Entries(disk_.path());
    try {
        // The two bases fail for different reasons, and the one error must name both.
        MemoryFolder folder({QFile::encodeName(disk_.path()), "/no/such/folder"});
        ADD_FAILURE() << "made on a disk: " << folder.path().toStdString();
    } catch (const IoError& error) {
        const QString message = error.message();
        EXPECT_TRUE(message.contains(disk_.path() + ": не файловая система в памяти (tmpfs)"))
            << message.toStdString();
        EXPECT_TRUE(message.contains("/no/such/folder: ")) << message.toStdString();
    }
    // A refused base must not keep a trial folder either.
    EXPECT_EQ(Entries(disk_.path()), before);
}

TEST_F(MemoryFolderTest, PrivateRecordedAndRemovedWhole)
{
    const QString outside = disk_.filePath("outside");
    ASSERT_TRUE(WriteFile(outside, "keep me"));
    QByteArray path;
    {
        MemoryFolder folder(bases());
        path = folder.path();
        EXPECT_TRUE(path.startsWith(QFile::encodeName(memory_.path()) + "/ombrel-edit-"))
            << path.toStdString();
        EXPECT_EQ(ModeOf(path), S_IFDIR | 0700);
        EXPECT_EQ(records().size(), 1);
        const QByteArray text = folder.write("notes.txt", "plain text");
        EXPECT_EQ(ModeOf(text), S_IFREG | 0600);
        EXPECT_EQ(folder.read("notes.txt", 100), "plain text");
        // The text has 10 bytes; with a limit of 5, read() returns 6, so a caller can tell a text
        // that is too long from one that just fits.
        EXPECT_EQ(folder.read("notes.txt", 5), "plain "); // limit + 1: too long
        // What editors leave: swap files, a folder of their own, links.
        ASSERT_TRUE(WriteFile(QString::fromLocal8Bit(path + "/.notes.txt.swp"), "swap"));
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(path + "/backup/deeper")));
        ASSERT_TRUE(WriteFile(QString::fromLocal8Bit(path + "/backup/deeper/notes.txt~"), "old"));
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), (path + "/link").constData()), 0);
        // A removal that followed this link would empty disk_, including the outside file and the
        // records.
        ASSERT_EQ(::symlink(QFile::encodeName(disk_.path()).constData(), (path + "/dirlink").constData()), 0);
    }
    EXPECT_EQ(ModeOf(path), 0u);
    EXPECT_EQ(records(), QStringList());
    EXPECT_EQ(ReadFile(outside), "keep me");
}

TEST_F(MemoryFolderTest, TheNextRunRemovesWhatAKilledRunLeftButNotWhatALiveOneHas)
{
    // This folder belongs to the same process that calls the cleanup below, so being one's own
    // must not make a folder look abandoned.
    MemoryFolder live(bases());
    live.write("text", "being edited");
    const QString killed = killedRun();
    ASSERT_FALSE(killed.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(killed + "/text"));
    EXPECT_EQ(records().size(), 2);

    const QStringList messages = RemoveKilledMemoryFolders();
    EXPECT_EQ(
        messages,
        QStringList{"удалена папка с открытым текстом, оставленная прерванным редактированием: " + killed});
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_EQ(live.read("text", 100), "being edited");
    EXPECT_EQ(records().size(), 1);
    // The live folder's record is still there, yet a second cleanup neither reports it nor acts on
    // it.
    EXPECT_EQ(RemoveKilledMemoryFolders(), QStringList());
}

TEST_F(MemoryFolderTest, AFolderThatIsNoLongerTheRecordedOneIsLeftAlone)
{
    const QString killed = killedRun();
    ASSERT_FALSE(killed.isEmpty());
    // Another folder under the same name by now.
    ASSERT_TRUE(QDir(killed).removeRecursively());
    // The path matches the record again but the directory is a new one, so a cleanup going by name
    // alone would delete someone else's file.
    ASSERT_TRUE(QDir().mkdir(killed));
    ASSERT_TRUE(WriteFile(killed + "/someone else's", "x"));

    EXPECT_EQ(RemoveKilledMemoryFolders(), QStringList());
    EXPECT_EQ(ReadFile(killed + "/someone else's"), "x");
    // The outdated record is dropped even though the folder stays, and without a message.
    EXPECT_EQ(records(), QStringList());
}

TEST_F(MemoryFolderTest, AKeptTextStaysAloneAndUnrecorded)
{
    QByteArray path;
    {
        MemoryFolder folder(bases());
        path = folder.path();
        folder.write("notes.txt", "edited");
        folder.write(".notes.txt.swp", "swap");
        folder.keepOnly("notes.txt");
    }
    EXPECT_EQ(Entries(QString::fromLocal8Bit(path)), QStringList{"notes.txt"});
    EXPECT_EQ(records(), QStringList());
    // With its record gone, the kept text is out of reach of later cleanups.
    EXPECT_EQ(RemoveKilledMemoryFolders(), QStringList());
    EXPECT_EQ(ReadFile(QString::fromLocal8Bit(path + "/notes.txt")), "edited");
}
