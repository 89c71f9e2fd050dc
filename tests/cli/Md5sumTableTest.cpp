// ombrel --md5 beside md5sum itself, case by case: the same shell command run
// once with md5sum and once with ombrel --md5 in its place, in the same
// directory, must give the same standard output, the same exit status and the
// same messages (behind each program's own name). Every case runs with the
// default number of jobs and with -j 1, and in three locales: C, C.UTF-8, and
// ru_RU.UTF-8, where md5sum speaks Russian from coreutils' catalog. The
// Russian locale is made for the tests (localedef) in a folder of their own,
// as a machine with that locale installed has it.
#include "ProgramRun.h"

#include "ChildProcess.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

// The MD5 of the three bytes "abc", the content of the file abc; the lists below build their good,
// damaged and reshaped lines from it.
const QByteArray kAbc = "900150983cd24fb0d6963f7d28e17f72";
// Put in front of the shell commands that need English messages. The exports come before the
// program starts, so it inherits them, and the empty LANGUAGE keeps a translation from being
// picked. The trailing "; " lets a command be appended directly.
const QString kLocale = QStringLiteral("export LC_ALL=C.UTF-8 LANGUAGE=; ");

// The folder LOCPATH names for ru_RU.UTF-8, made once; empty when the
// system cannot make it (no localedef, no locale sources).
QString RussianLocales()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        const ProgramResult made = RunTool(
            QStringLiteral("localedef"),
            {"-i", "ru_RU", "-f", "UTF-8", folder.filePath(QStringLiteral("ru_RU.UTF-8"))}, folder.path());
        return made.status == 0;
    }();
    return made ? folder.path() : QString();
}

// The shell's words that put a case in each locale.
QStringList Locales()
{
    QStringList locales = {QStringLiteral("export LC_ALL=C LANGUAGE=; "), kLocale};
    const QString russian = RussianLocales();
    if (!russian.isEmpty())
        locales << "export LC_ALL=ru_RU.UTF-8 LANGUAGE= LOCPATH='" + russian + "'; ";
    else
        ADD_FAILURE() << "cannot make ru_RU.UTF-8 with localedef: Debian's locales package is missing";
    return locales;
}

// Filled by position: a row of two values leaves input empty and usage false, and a row that sets
// usage must put {} in the third place first.
struct Case {
    const char* what;
    // A bash command; $M stands for the program with its mode ("md5sum", or
    // "ombrel --md5 ...").
    QString command;
    // Written to bash's own standard input, which is then closed. Left empty, a command that reads
    // it without a redirection meets the end at once.
    QByteArray input = {};
    // A wrong command line: both fail alike, in words of their own.
    bool usage = false;
};

class Md5sumTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::pair<QString, QByteArray>> files = {
            {"abc", "abc"}, {"empty", ""}, {"a b", "x"},  {"b\\c", "y"},
            {"n\nl", "z"},  {"c\rr", "w"}, {"cr\r", "v"}, {"big", RandomBytes(3 * 1024 * 1024 + 17, 21)},
        };
        for (const auto& [name, content] : files)
            ASSERT_TRUE(WriteFile(dir.filePath(name), content));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dir")));
        // Lists as md5sum writes them, and as people and other systems do.
        const QByteArray good = kAbc + "  abc\nd41d8cd98f00b204e9800998ecf8427e  empty\n";
        const std::vector<std::pair<QString, QByteArray>> lists = {
            {"good.md5", good},
            {"crlf.md5", QByteArray(good).replace("\n", "\r\n")},
            {"mixed.md5", "# made by hand\n\n" + kAbc + "  abc\nnot a line\n" +
                              "d41d8cd98f00b204e9800998ecf8427e  missing\n" + kAbc.left(31) + "0  abc\n" +
                              kAbc + "  dir\n"},
            {"missing.md5", "d41d8cd98f00b204e9800998ecf8427e  missing\n" + kAbc + "  abc\n"},
            {"only-missing.md5", "d41d8cd98f00b204e9800998ecf8427e  missing\n"},
            {"forms.md5", "MD5 (abc) = " + kAbc + "\n" + kAbc.toUpper() + " *abc\n  " + kAbc + "\tabc\n" +
                              "MD5(abc)= " + kAbc + "\n"},
            {"reversed.md5", kAbc + " abc\n" + kAbc + "  abc\n"},
            {"not-hex-first.md5", "____not_all_hex_so_no_match_____ blah\n" + good},
            {"improper.md5", "not a line\nneither\n"},
            {"empty.md5", ""},
            {"nul.md5", kAbc + "  abc" + QByteArray(1, '\0') + "trailing\n"},
            {"dash.md5", kAbc + "  -\n"},
            {"escapes.md5", "\\" + kAbc + "  a\\tb\n\\" + kAbc + "  abc\n" + kAbc + "  b\\\\c\n"},
        };
        for (const auto& [name, content] : lists)
            ASSERT_TRUE(WriteFile(dir.filePath(name), content));
    }

    // Both in the same locale.
    ProgramResult run(const QString& locale, const QString& program, const Case& c) const
    {
        return RunTool(QStringLiteral("bash"), {"-c", locale + "M='" + program + "'; " + c.command},
                       dir.path(), c.input);
    }

    void compare(const std::vector<Case>& cases) const
    {
        for (const QString& locale : Locales()) {
            SCOPED_TRACE(locale.toStdString());
            compare(locale, cases);
        }
    }

    void compare(const QString& locale, const std::vector<Case>& cases) const
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const ProgramResult theirs = run(locale, QStringLiteral("md5sum"), c);
            for (const char* jobs : {"", " -j 1"}) {
                SCOPED_TRACE(jobs);
                const ProgramResult ours =
                    run(locale, kProgram + QStringLiteral(" --md5") + QLatin1String(jobs), c);
                EXPECT_EQ(ours.status, theirs.status) << Show(ours.err);
                // Messages come on standard output too where a case sends them there.
                EXPECT_EQ(Show(ours.out), Show(QByteArray(theirs.out).replace("md5sum: ", "ombrel: ")));
                if (c.usage) {
                    EXPECT_TRUE(ours.err.startsWith("ombrel: ")) << Show(ours.err);
                    continue;
                }
                QByteArray expected = theirs.err;
                expected.replace("md5sum: ", "ombrel: ");
                EXPECT_EQ(Show(ours.err), Show(expected));
            }
        }
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Md5sumTable, Inputs)
{
    compare({
        {"a file", "$M abc"},
        {"standard input", "$M < abc"},
        {"a pipe", "cat big | $M"},
        {"dash", "$M - < abc"},
        {"dash twice", "$M abc - empty - < abc"},
        {"a FIFO", "mkfifo f && { printf abc > f & } && $M f; s=$?; rm f; exit $s"},
        {"a character device", "$M /dev/null"},
        {"a regular file whose size says nothing", "$M /proc/version"},
        {"/dev/stdin", "$M /dev/stdin < big"},
        {"process substitution", "$M <(printf abc) abc"},
        {"a directory among files", "$M abc dir empty"},
        {"a missing file among files", "$M missing abc missing2 big"},
        // Each message in its place among the lines, both on one pipe.
        {"messages and lines on one pipe", "$M abc missing empty dir big 2>&1"},
        {"standard input that is a directory", "$M < dir"},
        {"names that need quotes in messages", "$M 'no such' \"it's\" $'a\\nb' 'a:b' '' '#x' 'x#' '~x' "
                                               "$'\\x01' 'a\\b' $'caf\\xc3\\xa9' $'caf\\xe9' "
                                               "'x=y' '{' 'a{b' \"x'\\$\" $'x\\n\\'\\ty' $'\\n\\'y'"},
        {"escaped names", "$M 'b\\c' $'n\\nl' $'c\\rr' 'a b'"},
        {"many files", "$M $(for i in $(seq 1 300); do echo abc empty big; done)"},
    });
}

TEST_F(Md5sumTable, OutputOptions)
{
    // od -c spells out NUL bytes and newlines, so a difference in line endings can be read in the
    // failure message.
    compare({
        {"binary", "$M -b abc 'b\\c'"},
        {"text", "$M -t abc"},
        {"binary then text", "$M -b -t abc"},
        {"tag", "$M --tag abc 'b\\c' $'n\\nl'"},
        {"tag, binary", "$M --tag -b abc"},
        {"text, then tag", "$M -t --tag abc"},
        {"zero", "$M -z abc 'b\\c' $'n\\nl' empty | od -c"},
        {"zero, tag", "$M -z --tag $'n\\nl' | od -c"},
        {"zero from standard input", "$M -z < abc | od -c"},
        {"grouped short options", "$M -bz abc | od -c"},
        {"a name after --", "cp abc ./-x && $M -- -x abc; s=$?; rm ./-x; exit $s"},
    });
}

TEST_F(Md5sumTable, Check)
{
    compare({
        {"a list", "$M -c good.md5"},
        {"md5sum's own list", "md5sum abc empty 'b\\c' $'n\\nl' $'c\\rr' 'a b' > l && $M -c l"},
        {"md5sum's binary list", "md5sum -b abc 'b\\c' > l && $M -c l"},
        {"md5sum's tagged list", "md5sum --tag abc 'b\\c' $'n\\nl' > l && $M --check l"},
        {"a list from standard input", "$M -c < good.md5"},
        {"a list from dash", "$M -c - < good.md5"},
        {"several lists", "$M -c good.md5 forms.md5 good.md5"},
        {"CR LF lines", "$M -c crlf.md5"},
        {"other forms", "$M -c forms.md5"},
        {"the single-space form, then the other", "$M -c reversed.md5"},
        {"the form holds from list to list", "$M -c good.md5 reversed.md5"},
        {"a first line not all hex decides no form", "$M -c not-hex-first.md5"},
        {"mixed lines", "$M -c mixed.md5"},
        {"a missing file", "$M -c missing.md5"},
        {"messages and lines of a check on one pipe", "$M -c mixed.md5 good.md5 2>&1"},
        {"no properly formatted line", "$M -c improper.md5"},
        {"no properly formatted line in a list named in UTF-8",
         "cp improper.md5 $'caf\\xc3\\xa9.md5' && $M -c $'caf\\xc3\\xa9.md5'"},
        {"an empty list", "$M -c empty.md5"},
        {"a missing list among lists", "$M -c nolist good.md5"},
        {"a directory as a list", "$M -c dir good.md5"},
        {"a name cut short by a NUL byte", "$M -c nul.md5"},
        {"dash in a list: standard input", "$M -c dash.md5 < abc"},
        {"dash in a list read from standard input", "$M -c < dash.md5"},
        {"escapes, good and bad", "$M -c escapes.md5"},
        {"a list on a FIFO", "mkfifo f && { cat good.md5 > f & } && $M -c f; s=$?; rm f; exit $s"},
        {"a last line without its newline", "head -c -1 good.md5 > l && $M -c l"},
    });
}

TEST_F(Md5sumTable, CheckOptions)
{
    // Lines of mixed.md5 are good, improper, missing, mismatched and a directory, so one list
    // shows which kinds of message each option silences. The last three rows differ only in the
    // order of the options, as the later one must win.
    compare({
        {"quiet", "$M -c --quiet mixed.md5 good.md5"},
        {"status", "$M -c --status mixed.md5"},
        {"status, all good", "$M -c --status good.md5"},
        {"status of a list of nothing", "$M -c --status improper.md5"},
        {"warn", "$M -c --warn mixed.md5 improper.md5"},
        {"warn from standard input", "$M -c -w < mixed.md5"},
        {"strict, all good", "$M -c --strict good.md5"},
        {"strict", "$M -c --strict forms.md5 reversed.md5"},
        {"strict and the improper lines", "printf 'bad\\n' | cat good.md5 - > l && $M -c --strict l"},
        {"improper lines without strict", "printf 'bad\\n' | cat good.md5 - > l && $M -c l"},
        {"ignore missing", "$M -c --ignore-missing missing.md5"},
        {"ignore missing: nothing verified", "$M -c --ignore-missing only-missing.md5"},
        {"ignore missing, quietly", "$M -c --ignore-missing --quiet mixed.md5"},
        {"the last of status, warn and quiet", "$M -c --status --warn mixed.md5"},
        {"the last of status, warn and quiet", "$M -c --warn --quiet mixed.md5"},
        {"the last of status, warn and quiet", "$M -c --quiet --status mixed.md5"},
    });
}

TEST_F(Md5sumTable, WrongCombinations)
{
    Case tag{"tag with check", "$M --tag -c good.md5", {}, true};
    // Each row sets usage, so the exit status and standard output must equal md5sum's while the
    // message need only start with "ombrel: ".
    compare({
        tag,
        {"binary with check", "$M -b -c good.md5", {}, true},
        {"text with check", "$M -c -t good.md5", {}, true},
        {"text after tag", "$M --tag -t abc", {}, true},
        {"quiet without check", "$M --quiet abc", {}, true},
        {"status without check", "$M --status abc", {}, true},
        {"warn without check", "$M -w abc", {}, true},
        {"strict without check", "$M --strict abc", {}, true},
        {"ignore missing without check", "$M --ignore-missing abc", {}, true},
        {"an unknown option", "$M --bogus abc", {}, true},
    });
}

TEST_F(Md5sumTable, Output)
{
    // Far more than a pipe holds: 5,000 lines.
    const QString many = QStringLiteral("$(for i in $(seq 1 2500); do echo abc empty; done)");
    const QString lists = QStringLiteral("$(for i in $(seq 1 2500); do echo good.md5; done)");
    compare({
        {"a full disk", "$M abc big > /dev/full", {}, true},
        {"a full disk for the check", "$M -c good.md5 > /dev/full", {}, true},
        {"a closed pipe", "$M " + many + " | head -1; exit ${PIPESTATUS[0]}"},
        {"a closed pipe for the check", "$M -c " +
                                            QString(many).replace(QStringLiteral("'a b'"), "good.md5") +
                                            " | head -1; exit ${PIPESTATUS[0]}"},
    });
    // Theirs says "write error"; ours says why.
    const ProgramResult full =
        RunTool(QStringLiteral("bash"), {"-c", kLocale + kProgram + " --md5 abc > /dev/full"}, dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.startsWith("ombrel: write error: ")) << Show(full.err);
    EXPECT_EQ(full.err.count('\n'), 1) << Show(full.err);
    for (const char* other : {"--help", "--version"}) {
        const ProgramResult result = RunTool(
            QStringLiteral("bash"), {"-c", kLocale + kProgram + " " + other + " > /dev/full"}, dir.path());
        EXPECT_EQ(result.status, 1) << other;
        EXPECT_TRUE(result.err.startsWith("ombrel: write error: ")) << other << Show(result.err);
    }
    // A pipe closed with SIGPIPE ignored: no complaint, and no success either.
    const ProgramResult ignored =
        RunTool(QStringLiteral("bash"),
                {"-c", "trap '' PIPE; " + kProgram + " --md5 " + many + " | head -1; exit ${PIPESTATUS[0]}"},
                dir.path());
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(Show(ignored.err), "");
    // The same for one small file, the reader gone before the line is
    // written.
    const ProgramResult front = RunTool(
        QStringLiteral("bash"),
        {"-c", "trap '' PIPE; (sleep 0.2; exec " + kProgram + " --md5 abc) | true; exit ${PIPESTATUS[0]}"},
        dir.path());
    EXPECT_EQ(front.status, 1);
    EXPECT_EQ(Show(front.err), "");
}

// ombrel --md5 -z lists are read back with --check -z, which md5sum refuses.
// A NUL alone ends a line there: a name that ends in CR keeps it, and a last
// line without its NUL is checked all the same.
TEST_F(Md5sumTable, ZeroListsAreCheckedWithZero)
{
    const QProcessEnvironment english = InLanguage(NoDisplay(), QStringLiteral("C.UTF-8"));
    const ProgramResult list =
        RunProgram({"--md5", "-z", "abc", "n\nl", "b\\c", "c\rr", "cr\r"}, dir.path(), {}, english);
    ASSERT_EQ(list.status, 0);
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("z.md5")), list.out + kAbc + "  missing"));
    const ProgramResult check = RunProgram({"--md5", "-c", "-z", "z.md5"}, dir.path(), {}, english);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(Show(check.out),
              "abc: OK\n\\n\\nl: OK\nb\\c: OK\nc\rr: OK\ncr\r: OK\nmissing: FAILED open or read\n");
    EXPECT_EQ(Show(check.err), "ombrel: missing: No such file or directory\n"
                               "ombrel: WARNING: 1 listed file could not be read\n");
}

// Files digested at once come out in the order given, failures in their place,
// exactly as one at a time: large and small, missing, unreadable (the program
// runs as nobody when the tests run as root) and a directory.
TEST_F(Md5sumTable, JobsKeepTheOrder)
{
    // QTemporaryDir makes a folder only its owner may enter, and nobody has to get in and read it.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
    QStringList names;
    for (int n = 0; n < 40; ++n) {
        const QString name = QStringLiteral("f%1").arg(n);
        // Six files, at n = 0, 7, 14, 21, 28 and 35, are about 2 MiB and the others at most 3,900
        // bytes. With several jobs a small file can be finished before a large one named ahead of
        // it, which is when order could be lost.
        const qsizetype size = n % 7 == 0 ? 2 * 1024 * 1024 + n : n * 100;
        ASSERT_TRUE(WriteFile(dir.filePath(name), RandomBytes(size, unsigned(n)), 0644));
        names << name;
        // Gives missing4, 13, 22 and 31; the next condition gives locked5, 16, 27 and 38. With the
        // directory after f20 that makes 49 names, the failures spread among the files.
        if (n % 9 == 4)
            names << QStringLiteral("missing%1").arg(n);
        if (n % 11 == 5) {
            const QString locked = QStringLiteral("locked%1").arg(n);
            ASSERT_TRUE(WriteFile(dir.filePath(locked), "secret", 0000));
            names << locked;
        }
        if (n == 20)
            names << QStringLiteral("dir");
    }
    // Root reads files whatever their mode, so the tests step down to user and group 65534 and
    // drop the supplementary groups. For any other user the prefix is empty.
    const QString as =
        IsRoot() ? QStringLiteral("setpriv --reuid=65534 --regid=65534 --clear-groups ") : QString();
    if (IsRoot()) {
        // The bits do bind nobody: the unreadable files are unreadable.
        const ProgramResult probe = RunTool(QStringLiteral("bash"), {"-c", as + "cat locked5"}, dir.path());
        ASSERT_NE(probe.status, 0) << "nobody could read a file of mode 0000";
    }
    // Run as nobody, the program stands where nobody may read it, with its
    // libraries beside it, as an installed program does; the build tree may be
    // out of nobody's reach.
    QString program = kProgram;
    if (IsRoot()) {
        const QString built = QFileInfo(kProgram).absolutePath();
        const QString copy = dir.filePath(QStringLiteral("program"));
        ASSERT_TRUE(QDir().mkpath(copy));
        for (const char* name : {"ombrel", "libombrel-program.so", "libombrel-window.so"}) {
            const QString from = built + QLatin1Char('/') + QLatin1String(name);
            const QString to = copy + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(from, to)) << name;
            ASSERT_TRUE(QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        }
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
        program = copy + QStringLiteral("/ombrel");
    }
    const QString files = names.join(QLatin1Char(' '));
    // Both programs go through the same prefix and list of names, so they meet the same
    // permissions.
    const auto runAs = [&](const QString& program) {
        return RunTool(QStringLiteral("bash"), {"-c", kLocale + as + program + " " + files}, dir.path());
    };
    const ProgramResult theirs = runAs(QStringLiteral("md5sum"));
    // Checks the premise: if md5sum itself could read locked5, matching it would prove nothing
    // about unreadable files.
    ASSERT_TRUE(theirs.err.contains("locked5: Permission denied")) << Show(theirs.err);
    QByteArray theirErr = theirs.err;
    theirErr.replace("md5sum: ", "ombrel: ");
    // Covers the short and long option, with the number attached or separate, as well as different
    // numbers of jobs.
    for (const char* jobs : {"-j 1", "-j 2", "-j 4", "--jobs 8", "-j3", "--jobs=5"}) {
        SCOPED_TRACE(jobs);
        const ProgramResult ours = runAs(program + " --md5 " + QLatin1String(jobs));
        EXPECT_EQ(ours.status, 1);
        EXPECT_EQ(Show(ours.out), Show(theirs.out));
        EXPECT_EQ(Show(ours.err), Show(theirErr));
    }
}

// No scratch file and no room needed anywhere: a file larger than the
// temporary place is digested, and nothing is written there or beside it.
TEST_F(Md5sumTable, NeedsNoRoom)
{
    QTemporaryDir place;
    // Declared after place, so it is destroyed before the folder it is mounted on is removed. The
    // file big is more than 48 times these 64 KiB, so a scratch copy of it could not fit.
    SmallDisk disk(place.path(), "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Taken before the run, so that a file left beside the inputs shows as a difference at the
    // end.
    const QStringList before = Entries(dir.path());
    QProcessEnvironment env = NoDisplay();
    env.insert(QStringLiteral("TMPDIR"), place.path());
    const ProgramResult ours = RunProgram({"--md5", "big", "abc"}, dir.path(), {}, env);
    EXPECT_EQ(ours.status, 0) << Show(ours.err);
    EXPECT_EQ(Show(ours.out), Show(RunTool(QStringLiteral("md5sum"), {"big", "abc"}, dir.path()).out));
    EXPECT_EQ(Show(ours.err), "");
    EXPECT_EQ(Entries(place.path()), QStringList());
    EXPECT_EQ(Entries(dir.path()), before);
}
