// Every run that holds a key, crashed from outside while it holds it, with
// core dumps allowed (RLIMIT_CORE unlimited) and the kernel told to write them
// into the test's folder: no core is left. A control process killed the same
// way leaves one each time, or the test would prove nothing.
//
// The kernel's core_pattern is the machine's, not the test's: the test needs
// root to set it, takes a lock that every copy of it on the machine takes,
// and puts the old pattern back when done.
#include "ExecVectors.h"
#include "ProgramRun.h"
#include "Rc4TestSupport.h"
#include "TerminalRun.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kPatternFile = "/proc/sys/kernel/core_pattern";
const QString kKey = QStringLiteral("тайный ключ");

QByteArray KeyBytes(const QString& key)
{
    QStringEncoder encoder("windows-1251");
    return encoder(key);
}

// A process of the test's, its standard input and output pipes the test's
// ends of which it keeps.
class Started {
public:
    Started(const QByteArray& program, const QList<QByteArray>& arguments, const QString& directory,
            const QProcessEnvironment& env)
    {
        std::vector<QByteArray> words{program};
        for (const QByteArray& a : arguments)
            words.push_back(a);
        const ExecVectors exec(std::move(words), env);
        const QByteArray where = QFile::encodeName(directory);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            if (::chdir(where.constData()) == 0)
                ::execve(program.constData(), exec.argv(), exec.envp());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Started()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        ::close(output_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    void write(const QByteArray& bytes) const
    {
        ASSERT_EQ(::write(input_, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    }
    // How many bytes wait in the output pipe, unread.
    int waiting() const
    {
        int n = 0;
        ::ioctl(output_, FIONREAD, &n);
        return n;
    }
    // Reads what there is of the output, without waiting.
    QByteArray readSome()
    {
        char buffer[4096];
        const int flags = ::fcntl(output_, F_GETFL);
        ::fcntl(output_, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        ::fcntl(output_, F_SETFL, flags);
        if (n > 0)
            seen_.append(buffer, n);
        return seen_;
    }
    int kill(int signal)
    {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int input_ = -1;
    int output_ = -1;
    QByteArray seen_;
};

// Every file of the folder's whose name starts with "core".
QStringList Cores(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files | QDir::Hidden);
}

class CoreDumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the kernel's core_pattern is the whole machine's";
        ASSERT_TRUE(dir_.isValid() && cores_.isValid() && state_.isValid());
        // Every copy of this test on the machine takes the same lock.
        lock_ = ::open("/tmp/ombrel-core-pattern.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        QFile pattern(QString::fromLatin1(kPatternFile));
        ASSERT_TRUE(pattern.open(QIODevice::ReadOnly));
        saved_ = pattern.readAll();
        pattern.close();
        if (!writePattern(QFile::encodeName(cores_.path()) + "/core.%p\n"))
            GTEST_SKIP() << "the core_pattern cannot be set here (a container's /proc/sys is read-only)";
        patternSet_ = true;
        ASSERT_EQ(::getrlimit(RLIMIT_CORE, &savedLimit_), 0);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0)
            GTEST_SKIP() << "RLIMIT_CORE cannot be raised here";
        env_ = NoDisplay();
        env_.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
        env_.insert(QStringLiteral("HOME"), state_.path());
    }
    void TearDown() override
    {
        if (patternSet_) {
            EXPECT_TRUE(writePattern(saved_))
                << "the core_pattern could not be put back: " << saved_.toStdString();
        }
        if (savedLimit_.rlim_max != 0 || savedLimit_.rlim_cur != 0)
            ::setrlimit(RLIMIT_CORE, &savedLimit_);
        if (lock_ >= 0)
            ::close(lock_);
    }

    bool writePattern(const QByteArray& pattern) const
    {
        QFile file(QString::fromLatin1(kPatternFile));
        return file.open(QIODevice::WriteOnly) && file.write(pattern) == pattern.size() && file.flush();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The control: a process of the test's own, killed by signal, dumps its core.
    void expectControlDumps(int signal)
    {
        Started control("/bin/sleep", {"30"}, dir_.path(), env_);
        const int status = control.kill(signal);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(WCOREDUMP(status)) << "the control left no core";
        EXPECT_FALSE(Cores(cores_.path()).isEmpty()) << "the control left no core";
        QDir(cores_.path()).removeRecursively();
        QDir().mkpath(cores_.path());
    }

    void expectNoCore(int status, int signal)
    {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // Built with AddressSanitizer, the program reports a SIGSEGV and
        // aborts.
        EXPECT_TRUE(WTERMSIG(status) == signal || (signal == SIGSEGV && WTERMSIG(status) == SIGABRT))
            << WTERMSIG(status);
        EXPECT_FALSE(WCOREDUMP(status));
        EXPECT_EQ(Cores(cores_.path()), QStringList());
    }

    QTemporaryDir dir_{QStringLiteral(OMBREL_TEST_DISK_DIR "/crash-XXXXXX")};
    QTemporaryDir cores_{QStringLiteral(OMBREL_TEST_DISK_DIR "/cores-XXXXXX")};
    QTemporaryDir state_{QStringLiteral(OMBREL_TEST_DISK_DIR "/crash-home-XXXXXX")};
    QTemporaryDir runtime_{QStringLiteral("/dev/shm/ombrel-test-XXXXXX")};
    QProcessEnvironment env_;
    int lock_ = -1;
    QByteArray saved_;
    bool patternSet_ = false;
    rlimit savedLimit_{0, 0};
};

const int kSignals[] = {SIGABRT, SIGSEGV};

// Blocked on a full pipe in the middle of a file's plain text.
TEST_F(CoreDumpTest, ViewBlockedOnAFullPipe)
{
    const QByteArray plain = RandomBytes(500 * 1024, 3);
    ASSERT_TRUE(WriteFile(path("f"), rc4test::ReferenceEncrypted(KeyBytes(kKey), plain)));
    for (const int signal : kSignals) {
        SCOPED_TRACE(::strsignal(signal));
        expectControlDumps(signal);
        Started view(QFile::encodeName(kProgram), {"--view", "f"}, dir_.path(), env_);
        view.write(kKey.toUtf8() + '\n');
        // A pipe holds 64 KiB: the rest of the text waits in the program.
        ASSERT_TRUE(WaitUntil([&] { return view.waiting() >= 65536; }));
        expectNoCore(view.kill(signal), signal);
    }
}

// A batch with the key from a pipe, after its third file.
TEST_F(CoreDumpTest, Rc4BatchAfterItsThirdFile)
{
    QList<QByteArray> names;
    for (int n = 0; n < 60; ++n) {
        names << "a" + QByteArray::number(n);
        ASSERT_TRUE(WriteFile(path(QString::fromLatin1(names.back())), RandomBytes(256 * 1024, unsigned(n))));
    }
    for (const int signal : kSignals) {
        SCOPED_TRACE(::strsignal(signal));
        expectControlDumps(signal);
        Started batch(QFile::encodeName(kProgram), QList<QByteArray>{"--rc4", "--no-backup"} + names,
                      dir_.path(), env_);
        batch.write(kKey.toUtf8() + '\n');
        // One line on standard output per file done.
        ASSERT_TRUE(WaitUntil([&] { return batch.readSome().count('\n') >= 3; }));
        expectNoCore(batch.kill(signal), signal);
    }
}

// The editor open on the text: the program waits for it, with the key and
// the text in hand. The editor, which holds the text too, is killed after
// it, and leaves no core either: the limit passes on to it.
TEST_F(CoreDumpTest, EditWhileTheEditorIsOpen)
{
    if (!runtime_.isValid())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    ASSERT_TRUE(WriteFile(path("f"), rc4test::ReferenceEncrypted(KeyBytes(kKey), "the plain text\n")));
    const QString editor = state_.filePath(QStringLiteral("editor"));
    const QString ready = state_.filePath(QStringLiteral("ready"));
    ASSERT_TRUE(WriteFile(
        editor, "#!/bin/sh\necho $$ > \"$READY.pid\"; mv \"$READY.pid\" \"$READY\"; exec sleep 30\n", 0755));
    env_.insert(QStringLiteral("VISUAL"), editor);
    env_.insert(QStringLiteral("READY"), ready);
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    for (const int signal : kSignals) {
        SCOPED_TRACE(::strsignal(signal));
        expectControlDumps(signal);
        QFile::remove(ready);
        TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
        ASSERT_TRUE(terminal.waitFor("Ключ: ")) << Show(terminal.seen());
        terminal.type(kKey.toUtf8() + '\n');
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(ready); }));
        const pid_t editorPid = ReadFile(ready).trimmed().toInt();
        ASSERT_GT(editorPid, 0);
        expectNoCore(terminal.kill(signal), signal);
        ::kill(editorPid, signal);
        ASSERT_TRUE(WaitUntil([&] { return ::kill(editorPid, 0) != 0; }));
        EXPECT_EQ(Cores(cores_.path()), QStringList()) << "the editor left a core";
    }
}

// The window, open on a file: made private before its libraries are loaded.
// A run in it would need a driver of the window from outside; the process
// is the same whether or not it runs.
TEST_F(CoreDumpTest, TheWindow)
{
    ASSERT_TRUE(WriteFile(path("f"), "plain"));
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const int signal : kSignals) {
        SCOPED_TRACE(::strsignal(signal));
        expectControlDumps(signal);
        Started window(QFile::encodeName(kProgram), {"f"}, dir_.path(), env_);
        // Up once the window's library is in.
        const QString maps = QStringLiteral("/proc/%1/maps").arg(window.pid());
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(maps).contains("libombrel-window"); }));
        expectNoCore(window.kill(signal), signal);
    }
}

} // namespace
