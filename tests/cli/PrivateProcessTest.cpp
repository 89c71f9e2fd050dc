// The program keeps its memory to itself from its first instruction: no core
// size, and undumpable, so that its /proc entries are root's and no other
// process of the same user reads its memory or its environment (the kernel
// gives an undumpable process's /proc entries to root). Yet, for an
// ordinary user (nobody, when the tests run as root), everything it reaches
// through its own /proc/self still works: the program's library found through
// /proc/self/exe, files made unnamed and linked through /proc/self/fd (the
// new content of a rewrite, the record of a memory folder, a new file), and
// the backup linked to the plain file's own inode.
#include "AsNobody.h"
#include "ProgramRun.h"
#include "TerminalRun.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {

class PrivateProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        if (IsRoot() && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "no setpriv to run the program as nobody";
        program_ = ProgramForNobody(dir_.filePath(QStringLiteral("bin")));
        env_ = NoDisplay();
        env_.insert(QStringLiteral("HOME"), dir_.path());
        env_.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("state")));
    }

    // A process started as an ordinary user, the command's words given.
    void start(QProcess& process, const QStringList& words) const
    {
        const QStringList command = NobodyPrefix() + words;
        process.setProgram(command.front());
        process.setArguments(command.mid(1));
        process.setWorkingDirectory(dir_.path());
        process.setProcessEnvironment(env_);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Whether another process of the same user may read the process's
    // environment.
    bool readableBySameUser(qint64 pid) const
    {
        const ProgramResult read =
            RunTool(QStringLiteral("bash"),
                    {QStringLiteral("-c"), NobodyPrefix().join(QLatin1Char(' ')) +
                                               QStringLiteral(" cat /proc/%1/environ").arg(pid)},
                    dir_.path());
        return read.status == 0;
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_{NobodysDiskFolder("private")};
    QString program_;
    QProcessEnvironment env_;
};

TEST_F(PrivateProcessTest, UndumpableYetItsOwnProcLinksWork)
{
    ASSERT_TRUE(WriteFile(path("a"), "plain text"));
    ASSERT_TRUE(GiveToNobody(dir_.path()));
    struct stat plain {};
    ASSERT_EQ(::stat(QFile::encodeName(path("a")).constData(), &plain), 0);

    // The control: a process of the same user that is not the program.
    QProcess control;
    start(control, {QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(QStringLiteral("/proc/%1/comm").arg(control.processId())) == "sleep\n"; }));
    EXPECT_TRUE(readableBySameUser(control.processId()));
    control.kill();
    control.waitForFinished();

    // Waiting for its key, from a pipe.
    QProcess batch;
    start(batch, {program_, QStringLiteral("--rc4"), QStringLiteral("a")});
    const QString proc = QStringLiteral("/proc/%1").arg(batch.processId());
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(proc + QStringLiteral("/comm")) == "ombrel\n"; }));
    struct stat entry {};
    ASSERT_TRUE(WaitUntil([&] {
        // Its folder of descriptors, 0500: the kernel gives an undumpable
        // process's entries to root, all but its world-readable folders.
        return ::stat(QFile::encodeName(proc + QStringLiteral("/fd")).constData(), &entry) == 0 &&
               entry.st_uid == 0;
    })) << "the program's /proc entries stay its user's: it is dumpable";
    EXPECT_FALSE(ReadFile(proc + QStringLiteral("/status")).contains("Uid:\t0\t"));
    EXPECT_FALSE(readableBySameUser(batch.processId()));
    EXPECT_TRUE(ReadFile(proc + QStringLiteral("/limits"))
                    .contains("Max core file size        0                    0"))
        << ReadFile(proc + QStringLiteral("/limits")).toStdString();

    batch.write("key\n");
    batch.closeWriteChannel();
    ASSERT_TRUE(batch.waitForFinished(30000));
    EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadFile(path("a")).startsWith("#$#"));
    struct stat backup {};
    ASSERT_EQ(::stat(QFile::encodeName(path("a.bak")).constData(), &backup), 0);
    EXPECT_EQ(backup.st_ino, plain.st_ino)
        << "the backup is a copy: the plain file was not linked through /proc";
    EXPECT_EQ(ReadFile(path("a.bak")), "plain text");
}

// A new file, edited on a memory file system whose folder is recorded, both
// made unnamed and linked through /proc/self/fd.
TEST_F(PrivateProcessTest, EditMakesANewFileThroughItsOwnLinks)
{
    QTemporaryDir runtime(QStringLiteral("/dev/shm/ombrel-test-XXXXXX"));
    if (!runtime.isValid())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const QString editor = path("editor");
    ASSERT_TRUE(WriteFile(editor, "#!/bin/sh\nprintf 'new text\\n' > \"$1\"\n", 0755));
    ASSERT_TRUE(GiveToNobody(dir_.path()) && GiveToNobody(runtime.path()));
    env_.insert(QStringLiteral("VISUAL"), editor);
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QStringList asNobody = NobodyPrefix();
    const QString started = asNobody.isEmpty() ? kProgram : QStandardPaths::findExecutable(asNobody.front());
    const QStringList arguments =
        (asNobody.isEmpty() ? QStringList() : asNobody.mid(1) + QStringList{program_}) +
        QStringList{QStringLiteral("--edit"), QStringLiteral("--new"), QStringLiteral("n")};
    TerminalRun terminal(arguments, dir_.path(), env_, started);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(terminal.waitFor(n == 0 ? "Ключ: " : "Ключ ещё раз: ")) << Show(terminal.seen());
        terminal.type("key\n");
    }
    const int status = terminal.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Show(terminal.seen());
    const ProgramResult shown =
        RunProgram({QStringLiteral("--view"), QStringLiteral("n")}, dir_.path(), "key\n", env_);
    EXPECT_EQ(shown.out, "new text\n") << Show(shown.err);
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

} // namespace
