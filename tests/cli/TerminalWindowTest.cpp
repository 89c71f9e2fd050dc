// The terminal's progress line, driven by the window's own MD5 run.
#include "TerminalWindow.h"

#include "Md5Run.h"
#include "StopSignals.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

struct Drawn {
    QByteArray bytes;
    TerminalWindow::ProgressSink sink()
    {
        return [this](const QByteArray& b) { bytes += b; };
    }
};

QString BigFile(QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("big"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RandomBytes(1 << 20, 17));
    return path;
}

} // namespace

TEST(TerminalWindow, LongRunShowsItsProgressAndTakesItAway)
{
    QTemporaryDir dir;
    const QString path = BigFile(dir);
    Drawn drawn;
    TerminalWindow window(QString(), false, true, drawn.sink());
    window.setPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1);
    window.beginFile(path, "big");
    window.run([](WindowOps& w) { MD5FileRun(w); });

    ASSERT_EQ(window.outcome(), RunOutcome::Digested);
    EXPECT_TRUE(drawn.bytes.startsWith("\rbig: 0%")) << drawn.bytes.left(40).toStdString();
    EXPECT_TRUE(drawn.bytes.contains("\rbig: 50%"));
    EXPECT_TRUE(drawn.bytes.contains("\rbig: 100%"));
    EXPECT_FALSE(drawn.bytes.contains("101%"));
    // Taken away at the end: spaces over the last line, the cursor back at its start.
    EXPECT_TRUE(drawn.bytes.endsWith("\r" + QByteArray(9, ' ') + "\r"))
        << drawn.bytes.right(40).toStdString();
    EXPECT_FALSE(drawn.bytes.contains('\n'));
}

TEST(TerminalWindow, NoProgressOffATerminalOrOnAShortRun)
{
    QTemporaryDir dir;
    const QString path = BigFile(dir);
    for (const bool onTerminal : {false, true}) {
        Drawn drawn;
        TerminalWindow window(QString(), false, onTerminal, drawn.sink());
        if (!onTerminal) // a run long enough to show, if it could
            window.setPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0), 1);
        window.beginFile(path, "big");
        window.run([](WindowOps& w) { MD5FileRun(w); });
        EXPECT_EQ(window.outcome(), RunOutcome::Digested);
        EXPECT_EQ(drawn.bytes.toStdString(), "") << onTerminal;
    }
}

// Ctrl+C in the middle of a digest stops it as closing the window does: no
// digest, no message, no scratch file. In a child process of its own, since
// a stop once noted stays noted.
TEST(TerminalWindow, StopSignalStopsTheDigestAndLeavesNoScratchFile)
{
    QTemporaryDir dir;
    QTemporaryDir scratch;
    const QString path = BigFile(dir);
    EXPECT_EXIT(
        {
            qputenv("TMPDIR", QFile::encodeName(scratch.path()));
            CatchStopSignals();
            Drawn drawn;
            TerminalWindow window(QString(), false, false, drawn.sink());
            window.beginFile(path, "big");
            window.run([](WindowOps& w) {
                ::raise(SIGINT);
                MD5FileRun(w);
            });
            const bool clean = !window.outcome() && window.shownText().isEmpty() && drawn.bytes.isEmpty() &&
                               Entries(scratch.path()).isEmpty() && StopSignal() == SIGINT;
            std::_Exit(clean ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
