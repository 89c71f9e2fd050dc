// The key typed on a terminal: a pseudo-terminal stands in for the user's, so
// that the program sees a real one (echo, line discipline, Ctrl+C).
#include "ProgramRun.h"
#include "WindowRun.h"

#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The program on the slave side of a pseudo-terminal, which is its standard
// input, output and error and its controlling terminal.
class OnTerminal {
public:
    OnTerminal(const QStringList& arguments, const QString& directory)
    {
        // Everything the child needs is made before it is forked.
        const QByteArray program = QFile::encodeName(kProgram);
        const QByteArray where = QFile::encodeName(directory);
        std::vector<QByteArray> argumentBytes{"ombrel"};
        for (const QString& argument : arguments)
            argumentBytes.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& argument : argumentBytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> envBytes;
        for (const QString& entry : NoDisplay().toStringList())
            envBytes.push_back(entry.toUtf8());
        std::vector<char*> envp;
        for (QByteArray& entry : envBytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(where.constData()) == 0)
                ::execve(program.constData(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~OnTerminal()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    bool started() const { return pid_ > 0; }

    // Everything the program has written so far, once text has appeared in
    // it; false after a few seconds without.
    bool waitFor(const QByteArray& text)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen_.contains(text)) {
            if (std::chrono::steady_clock::now() > until || !readSome())
                return false;
        }
        return true;
    }

    void type(const QByteArray& keys)
    {
        ASSERT_EQ(::write(master_, keys.constData(), keys.size()), keys.size());
    }

    // The echo flag of the terminal as the program left it or has it now.
    bool echoing() const
    {
        termios now{};
        ::tcgetattr(master_, &now);
        return (now.c_lflag & ECHO) != 0;
    }

    // Reads to the end and returns the wait status.
    int finish()
    {
        while (readSome()) {
        }
        ::waitpid(pid_, &status_, 0);
        return status_;
    }

    const QByteArray& seen() const { return seen_; }

private:
    bool readSome()
    {
        pollfd poller{master_, POLLIN, 0};
        if (::poll(&poller, 1, 20000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) // EIO once the program has closed its side
            return false;
        seen_.append(buffer, n);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    QByteArray seen_;
};

const QByteArray kPrompt = "Ключ: ";
const QByteArray kAgain = "Ключ ещё раз: ";

} // namespace

TEST(KeyOnTerminal, EncryptingAsksTwiceWithoutEcho)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(3000, 13);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), plain));

    OnTerminal terminal({"--rc4", "f"}, dir.path());
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    EXPECT_FALSE(terminal.echoing());
    terminal.type("тайна\n");
    ASSERT_TRUE(terminal.waitFor(kAgain)) << Show(terminal.seen());
    terminal.type("тайна\n");
    const int status = terminal.finish();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Show(terminal.seen());
    EXPECT_FALSE(terminal.seen().contains("тайна")) << Show(terminal.seen());
    EXPECT_TRUE(terminal.seen().contains("f: зашифрован")) << Show(terminal.seen());
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), WindowRun(plain, QStringLiteral("тайна")));
}

TEST(KeyOnTerminal, KeysThatDifferEncryptNothing)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(100, 14);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), plain));

    OnTerminal terminal({"--rc4", "f"}, dir.path());
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    terminal.type("one\n");
    ASSERT_TRUE(terminal.waitFor(kAgain)) << Show(terminal.seen());
    terminal.type("other\n");
    const int status = terminal.finish();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(terminal.seen().contains("ombrel: ключи не совпадают")) << Show(terminal.seen());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("f")});
}

TEST(KeyOnTerminal, DecryptingOnlyAsksOnce)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(100, 15);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), WindowRun(plain, QStringLiteral("k"))));

    OnTerminal terminal({"--rc4", "f"}, dir.path());
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    terminal.type("k\n");
    const int status = terminal.finish();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Show(terminal.seen());
    EXPECT_FALSE(terminal.seen().contains(kAgain)) << Show(terminal.seen());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
}

// Ctrl+C at the prompt: the terminal echoes again, nothing was done, and the
// program ends by the signal, as the shell expects.
TEST(KeyOnTerminal, InterruptGivesTheTerminalBack)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(100, 16);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), plain));

    OnTerminal terminal({"--rc4", "f"}, dir.path());
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    ASSERT_FALSE(terminal.echoing());
    terminal.type("par\x03");
    const int status = terminal.finish();

    ASSERT_TRUE(WIFSIGNALED(status)) << Show(terminal.seen());
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("f")});
}
