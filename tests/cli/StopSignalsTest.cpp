// Stop signals on the command line: a batch ends between files, never in the
// middle of one it is rewriting, and a signal the caller ignores (nohup)
// changes nothing.
#include "Fifos.h"
#include "ProgramRun.h"
#include "WindowRun.h"

#include "TestFiles.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kAbc = "900150983cd24fb0d6963f7d28e17f72";

// Nobody reads the FIFO: it was never opened, or no longer is.
bool Unread(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd < 0 && errno == ENXIO;
}

// Whether the process catches signal by now, as /proc tells: the moment the
// run has set up its stop signals, waited for up to ten seconds.
bool CatchesBy(qint64 pid, int signal)
{
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        for (const QByteArray& line : ReadFile(status).split('\n'))
            if (line.startsWith("SigCgt:") &&
                (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The program started with SIGHUP ignored, as nohup starts it, or not.
void Start(QProcess& process, bool ignoreHangup, const QStringList& arguments, const QString& dir)
{
    process.setProgram(kProgram);
    process.setArguments(arguments);
    process.setWorkingDirectory(dir);
    process.setProcessEnvironment(NoDisplay());
    if (ignoreHangup)
        process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    process.start();
}

} // namespace

TEST(StopSignals, HangupUnderNohupChangesNothingForMd5)
{
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "not ignored");
        QTemporaryDir dir;
        ASSERT_TRUE(MakeFifo(dir.filePath(QStringLiteral("f"))));
        QProcess process;
        Start(process, ignored, {"--md5", "f"}, dir.path());
        ASSERT_TRUE(process.waitForStarted());
        const int fd = OpenWhenRead(dir.filePath(QStringLiteral("f")));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGHUP), 0);
        if (ignored) {
            EXPECT_EQ(::write(fd, "abc", 3), 3);
        }
        ::close(fd);
        ASSERT_TRUE(process.waitForFinished());
        if (ignored) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
            EXPECT_EQ(Show(process.readAllStandardOutput()), Show(kAbc + "  f\n"));
        } else {
            // The check above can fail: the hangup does end the program.
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(process.exitCode(), SIGHUP);
        }
    }
}

TEST(StopSignals, HangupUnderNohupChangesNothingForRc4)
{
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "not ignored");
        QTemporaryDir dir;
        const QByteArray plain = RandomBytes(300, 31);
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), plain));
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("g")), plain));
        QProcess process;
        Start(process, ignored, {"--rc4", "--no-backup", "f", "g"}, dir.path());
        ASSERT_TRUE(process.waitForStarted());
        // While it waits for the key, once it has set up its stop signals: a
        // hangup caught though it was ignored would stop it before the next file.
        ASSERT_TRUE(CatchesBy(process.processId(), SIGINT));
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGHUP), 0);
        process.write("key\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished());
        if (ignored) {
            EXPECT_EQ(process.exitCode(), 0) << Show(process.readAllStandardError());
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), WindowRun(plain, QStringLiteral("key")));
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("g"))), WindowRun(plain, QStringLiteral("key")));
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(process.exitCode(), SIGHUP);
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
        }
    }
}

// The signal comes while the first file is read: the program ends by it and
// opens no other.
TEST(StopSignals, Md5OpensNoFurtherFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeFifo(dir.filePath(QStringLiteral("first"))));
    ASSERT_TRUE(MakeFifo(dir.filePath(QStringLiteral("second"))));
    QProcess process;
    Start(process, false, {"--md5", "-j", "1", "first", "second"}, dir.path());
    ASSERT_TRUE(process.waitForStarted());
    const int fd = OpenWhenRead(dir.filePath(QStringLiteral("first")));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "ab", 2), 2);
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished());
    ::close(fd);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGTERM);
    EXPECT_TRUE(Unread(dir.filePath(QStringLiteral("second"))));
    EXPECT_EQ(Show(process.readAllStandardOutput()), "");
}

// The program is held between its first and second file: the line saying the
// first is done cannot be written into a full pipe. A stop signal then ends
// the batch there: the first file is done, the second untouched.
TEST(StopSignals, Rc4StopsBetweenFiles)
{
    QTemporaryDir dir;
    const QByteArray first = RandomBytes(1000, 32);
    const QByteArray second = RandomBytes(1000, 33);
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("first")), first));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("second")), second));

    int out[2];
    int in[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    // Full to the last byte, then blocking again for the program's writes.
    ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const QByteArray filler(4096, 'x');
    while (::write(out[1], filler.constData(), 1) == 1) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);
    ASSERT_EQ(::write(in[1], "key\n", 4), 4);
    ::close(in[1]);

    const QByteArray program = QFile::encodeName(kProgram);
    const QByteArray where = QFile::encodeName(dir.path());
    const QByteArray errPath = QFile::encodeName(dir.filePath(QStringLiteral("err")));
    char* argv[] = {const_cast<char*>("ombrel"), const_cast<char*>("--rc4"), const_cast<char*>("first"),
                    const_cast<char*>("second"), nullptr};
    // The environment is made before the fork: the child only execs.
    QList<QByteArray> variables;
    for (const QString& variable : NoDisplay().toStringList())
        variables << variable.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(where.constData()) != 0)
            ::_exit(127);
        ::execve(program.constData(), argv, envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);

    // The first file is rewritten in one rename: once it is encrypted, its
    // run is over and the program is at its line.
    const QByteArray encrypted = WindowRun(first, QStringLiteral("key"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFile(dir.filePath(QStringLiteral("first"))) != encrypted &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(ReadFile(dir.filePath(QStringLiteral("first"))), encrypted);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    QByteArray written;
    char piece[4096];
    ssize_t n;
    while ((n = ::read(out[0], piece, sizeof piece)) > 0)
        written.append(piece, n);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(written.endsWith("first: зашифрован; открытая копия сохранена как first.bak\n"))
        << Show(written.right(100));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("second"))), second);
    EXPECT_EQ(Entries(dir.path()), (QStringList{"err", "first", "first.bak", "second"}));
    EXPECT_EQ(Show(ReadFile(dir.filePath(QStringLiteral("err")))),
              "ombrel: зашифровано: 1, расшифровано: 0, не обработано: 1\n");
}
