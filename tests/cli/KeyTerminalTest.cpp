// The key typed on a terminal: a pseudo-terminal stands in for the user's, so
// that the program sees a real one (echo, line discipline, Ctrl+C).
#include "ProgramRun.h"
#include "TerminalRun.h"
#include "WindowRun.h"

#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using OnTerminal = TerminalRun;

// Neither prompt contains the other, since a colon follows the first word in one and a space in
// the other, so waiting for or ruling out one is never met by the other's text.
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
    // Typed only once the prompt is seen: a key sent earlier could be echoed by the terminal and
    // turn up in the output that is searched below.
    terminal.type("тайна\n");
    ASSERT_TRUE(terminal.waitFor(kAgain)) << Show(terminal.seen());
    terminal.type("тайна\n");
    const int status = terminal.finish();

    // The exit status means something only after a normal exit, so this comes first and stops the
    // test if a signal ended the program.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Show(terminal.seen());
    EXPECT_FALSE(terminal.seen().contains("тайна")) << Show(terminal.seen());
    EXPECT_TRUE(terminal.seen().contains("f: зашифрован")) << Show(terminal.seen());
    EXPECT_TRUE(terminal.echoing());
    // The key goes in as UTF-8 bytes on the terminal and as a QString here; equal results show
    // that both give the same key.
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
    // The folder still holds its one entry, so the refused run left no extra file beside the
    // untouched one.
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("f")});
}

// The command line is the same as for encrypting; only the file's content differs, so that alone
// decides whether the key is asked for once or twice.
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
    // Echo has to be off at this point, or finding it on at the end would prove nothing.
    ASSERT_FALSE(terminal.echoing());
    // Byte 3 is Ctrl+C, which the line discipline turns into SIGINT; with no newline, the three
    // letters before it never make a finished line. A hex digit right after the escape would be
    // read as part of it.
    terminal.type("par\x03");
    const int status = terminal.finish();

    // A program that caught the signal and then exited with a code of its own, such as 130, would
    // fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << Show(terminal.seen());
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // Echo is a setting of the terminal, not of the process, so it would stay off after the
    // program's death unless restored before it.
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("f")});
}
