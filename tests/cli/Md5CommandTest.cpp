// ombrel --md5 and --md5 --check against md5sum itself: each reads the other's
// lists, and they say the same about the same files. (Md5sumTableTest.cpp
// holds the case-by-case comparison.)
#include "Fifos.h"
#include "ProgramRun.h"
#include "TerminalRun.h"

#include "TestFiles.h"

#include <QCryptographicHash>
#include <QFile>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kMd5sum = QStringLiteral("md5sum");

// Where a test reads md5sum's words ("OK"), both programs say them in English.
QProcessEnvironment English(const QProcessEnvironment& env = NoDisplay())
{
    return InLanguage(env, QStringLiteral("C.UTF-8"));
}

// Names md5sum writes as they are, and names it escapes.
class Md5Command : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::pair<QString, QByteArray>> files = {
            {"abc", "abc"},
            {"empty", ""},
            {"with space", "x"},
            {"back\\slash", "y"},
            {"new\nline", "z"},
            {"carriage\rreturn", "w"},
            {"back\\slash and\nnewline", "v"},
            {"кириллица.txt", "Съешь же ещё этих мягких французских булок"},
            {"big", RandomBytes(300000, 11)},
        };
        for (const auto& [name, content] : files) {
            EXPECT_TRUE(WriteFile(dir.filePath(name), content));
            names << name;
        }
    }

    QByteArray md5sumList(const QStringList& options = {}) const
    {
        const ProgramResult result = RunTool(kMd5sum, options + names, dir.path());
        EXPECT_EQ(result.status, 0) << Show(result.err);
        return result.out;
    }

    QTemporaryDir dir;
    QStringList names;
};

} // namespace

TEST_F(Md5Command, LinesAreMd5sumsOwn)
{
    const ProgramResult result = RunProgram(QStringList{"--md5"} + names, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Show(result.out), Show(md5sumList()));
    // Nothing else: scripts compare standard error with nothing.
    EXPECT_EQ(Show(result.err), "");
}

TEST_F(Md5Command, Md5sumChecksItsList)
{
    const ProgramResult ours = RunProgram(QStringList{"--md5"} + names, dir.path());
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("list")), ours.out));
    const ProgramResult check = RunTool(kMd5sum, {"--strict", "-c", "list"}, dir.path(), {},
                                        English(QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(check.status, 0) << Show(check.out) << Show(check.err);
    EXPECT_EQ(check.out.count(": OK\n"), names.size()) << Show(check.out);
}

// Its own format, the binary-mode marker and the BSD form, as md5sum writes them.
TEST_F(Md5Command, CheckReadsMd5sumsListsAndSaysWhatMd5sumSays)
{
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("text.md5")), md5sumList()));
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("binary.md5")), md5sumList({"--binary"})));
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("tag.md5")), md5sumList({"--tag"})));
    const QStringList lists{"text.md5", "binary.md5", "tag.md5"};

    const ProgramResult ours = RunProgram(QStringList{"--md5", "--check"} + lists, dir.path());
    // In the same language, whichever: md5sum's own words for it.
    const ProgramResult theirs = RunTool(kMd5sum, QStringList{"-c"} + lists, dir.path(), {}, NoDisplay());
    EXPECT_EQ(ours.status, 0) << Show(ours.err);
    EXPECT_EQ(theirs.status, 0);
    EXPECT_EQ(Show(ours.out), Show(theirs.out));
    EXPECT_EQ(Show(ours.err), "");
}

TEST_F(Md5Command, MismatchAndMissingFileFailTheCheck)
{
    QByteArray list = md5sumList();
    // The digest of "abc" changed in its last digit, and a file that is gone.
    list.replace("900150983cd24fb0d6963f7d28e17f72  abc", "900150983cd24fb0d6963f7d28e17f73  abc");
    list += "d41d8cd98f00b204e9800998ecf8427e  missing\n";
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("list")), list));

    const ProgramResult ours = RunProgram({"-c", "list"}, dir.path(), {}, English());
    const ProgramResult theirs = RunTool(kMd5sum, {"-c", "list"}, dir.path(), {}, English());
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(theirs.status, 1);
    EXPECT_EQ(Show(ours.out), Show(theirs.out));
    EXPECT_TRUE(ours.out.startsWith("abc: FAILED\n")) << Show(ours.out);
    EXPECT_TRUE(ours.out.endsWith("missing: FAILED open or read\n")) << Show(ours.out);
    EXPECT_EQ(Show(ours.err), "ombrel: missing: No such file or directory\n"
                              "ombrel: WARNING: 1 listed file could not be read\n"
                              "ombrel: WARNING: 1 computed checksum did NOT match\n");
}

TEST_F(Md5Command, CheckReadsTheListFromStandardInput)
{
    const QByteArray list = md5sumList();
    for (const QStringList& arguments : {QStringList{"--md5", "-c"}, QStringList{"--md5", "-c", "-"}}) {
        const ProgramResult result = RunProgram(arguments, dir.path(), list, English());
        EXPECT_EQ(result.status, 0) << Show(result.err);
        EXPECT_EQ(result.out.count(": OK\n"), names.size()) << Show(result.out);
    }
}

// A name that is not UTF-8 is its own file, on the command line and in a list,
// beside the twin that its text would name.
TEST_F(Md5Command, NameThatIsNotUtf8IsItsOwnFile)
{
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const QByteArray stray = "caf\xe9";
    const QByteArray twin = "caf\xef\xbf\xbd"; // its text, U+FFFD, in UTF-8
    for (const QByteArray& name : {stray, twin}) {
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, name.constData(), static_cast<std::size_t>(name.size())), name.size());
        ::close(fd);
    }
    const QByteArray strayDigest = QCryptographicHash::hash(stray, QCryptographicHash::Md5).toHex();
    const QByteArray twinDigest = QCryptographicHash::hash(twin, QCryptographicHash::Md5).toHex();
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("list")),
                          strayDigest + "  " + stray + "\n" + twinDigest + "  " + twin + "\n"));

    // Through the shell, which passes the byte as it is.
    const ProgramResult result = RunTool(
        QStringLiteral("sh"),
        {"-c", "exec \"$0\" --md5 abc \"$(printf 'caf\\351')\" \"$(printf 'caf\\357\\277\\275')\"", kProgram},
        dir.path());
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_EQ(Show(result.out), ("900150983cd24fb0d6963f7d28e17f72  abc\n" + strayDigest + "  " + stray +
                                 "\n" + twinDigest + "  " + twin + "\n")
                                    .toStdString());

    const ProgramResult check = RunProgram({"--check", "list"}, dir.path(), {}, English());
    EXPECT_EQ(check.status, 0) << Show(check.err);
    EXPECT_EQ(Show(check.out), (stray + ": OK\n" + twin + ": OK\n").toStdString());

    // Encrypted by its bytes, the twin left alone.
    const ProgramResult rc4 = RunTool(
        QStringLiteral("sh"), {"-c", "exec \"$0\" --rc4 --no-backup \"$(printf 'caf\\351')\"", kProgram},
        dir.path(), "key\n");
    EXPECT_EQ(rc4.status, 0) << Show(rc4.err);
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("list"))).startsWith(strayDigest));
    const int fd = ::open((base + stray).constData(), O_RDONLY);
    char start[3] = {};
    EXPECT_EQ(::read(fd, start, 3), 3);
    ::close(fd);
    EXPECT_EQ(QByteArray(start, 3), "#$#");
    EXPECT_TRUE(ReadFile(dir.filePath(QFile::decodeName(twin))) == twin);

    // QTemporaryDir cannot remove a name that is not UTF-8.
    EXPECT_EQ(::unlink((base + stray).constData()), 0);
}

// A line is out as soon as its file is digested, not held back while the next
// file keeps the program waiting (a FIFO nobody writes to yet): on a pipe, and
// on a terminal, line by line.
TEST(Md5Output, AFinishedLineIsNotHeldBehindASlowFile)
{
    const QByteArray abc = "900150983cd24fb0d6963f7d28e17f72  abc\n";
    for (const bool terminal : {false, true})
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
            SCOPED_TRACE(jobs);
            QTemporaryDir dir;
            ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("abc")), "abc"));
            ASSERT_TRUE(MakeFifo(dir.filePath(QStringLiteral("f"))));
            const QStringList arguments{"--md5", "-j", jobs, "abc", "f"};
            std::unique_ptr<TerminalRun> onTerminal;
            QProcess onPipe;
            if (terminal) {
                onTerminal = std::make_unique<TerminalRun>(arguments, dir.path());
                ASSERT_TRUE(onTerminal->started());
            } else {
                onPipe.setProgram(kProgram);
                onPipe.setArguments(arguments);
                onPipe.setWorkingDirectory(dir.path());
                onPipe.setProcessEnvironment(NoDisplay());
                onPipe.start();
                ASSERT_TRUE(onPipe.waitForStarted());
            }
            const int fd = OpenWhenRead(dir.filePath(QStringLiteral("f")));
            ASSERT_GE(fd, 0);
            if (terminal) {
                EXPECT_TRUE(onTerminal->waitFor(abc.chopped(1))) << Show(onTerminal->seen());
            } else {
                QByteArray out;
                while (out.size() < abc.size() && onPipe.waitForReadyRead(10000))
                    out += onPipe.readAllStandardOutput();
                EXPECT_EQ(Show(out), Show(abc));
            }
            EXPECT_EQ(::write(fd, "abc", 3), 3);
            ::close(fd);
            if (terminal) {
                EXPECT_EQ(onTerminal->finish(), 0);
            } else {
                ASSERT_TRUE(onPipe.waitForFinished());
                EXPECT_EQ(onPipe.exitCode(), 0);
            }
        }
}

// At a terminal, each line shows as soon as its file is digested: the first
// file's line is there while a long one is still being read.
TEST(Md5Output, AtATerminalEachLineShowsAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("abc")), "abc"));
    // Long to read, though it takes no room: a second or so of digest.
    QFile sparse(dir.filePath(QStringLiteral("long")));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(1) << 30));
    sparse.close();
    TerminalRun terminal({"--md5", "-j", "1", "abc", "long"}, dir.path());
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("900150983cd24fb0d6963f7d28e17f72  abc")) << Show(terminal.seen());
    EXPECT_FALSE(terminal.seen().contains("  long")) << "the first line showed only with the last";
    EXPECT_EQ(terminal.finish(), 0);
}

// The peak of the process's resident memory, in KiB, as /proc tells it.
long PeakMemoryKib(qint64 pid)
{
    for (const QByteArray& line : ReadFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Memory stays bounded whatever the length of a --check list: while its first
// file keeps the program waiting (a FIFO nobody writes to yet), the program
// reads no further into the list than a few files per job, rather than
// holding the half million lines after it.
TEST(Md5Output, ALongCheckListIsReadOnlyAsFarAsTheDigestsGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("abc")), "abc"));
    ASSERT_TRUE(MakeFifo(dir.filePath(QStringLiteral("f"))));
    const QByteArray line = "900150983cd24fb0d6963f7d28e17f72  abc\n";
    QByteArray list = "900150983cd24fb0d6963f7d28e17f72  f\n";
    list.reserve(list.size() + 500'000 * line.size());
    for (int n = 0; n < 500'000; ++n)
        list += line;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("list")), list));
    QProcess process;
    process.setProgram(kProgram);
    process.setArguments({"--md5", "-c", "--quiet", "-j", "4", "list"});
    process.setWorkingDirectory(dir.path());
    process.setProcessEnvironment(NoDisplay());
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    const int fd = OpenWhenRead(dir.filePath(QStringLiteral("f")));
    ASSERT_GE(fd, 0);
    // Time enough to read the whole list, were it read ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long waiting = PeakMemoryKib(process.processId());
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << Show(process.readAllStandardError());
    RecordProperty("peak_kib_while_waiting", static_cast<int>(waiting));
    // The list alone is 19 MiB, its tasks several times that.
    EXPECT_LT(waiting, 60 * 1024) << "KiB while the first file keeps the program waiting";
    std::printf("[ memory ] %ld KiB at most while the first file kept the program waiting\n", waiting);
}
