// ombrel --view: encrypted files' plain text on standard output, checked
// against OpenSSL's RC4 with the digit sums worked out here, and nothing
// changed or made anywhere, the state folder included.
#include "FolderSnapshot.h"
#include "ProgramRun.h"
#include "Rc4TestSupport.h"

#include "EncryptedFile.h"
#include "TestFiles.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each Cyrillic letter becomes one byte here, so "пароль" gives 6 bytes where UTF-8 would give 12.
// The keys in these tests must stay within Windows-1251, or the reference would be made under
// other bytes than the key's own.
QByteArray KeyBytes(const QString& key)
{
    QStringEncoder encoder("windows-1251");
    return encoder(key);
}

// The reference takes the key already encoded, while view() hands the program UTF-8. A match
// therefore also shows that the program converts the key itself.
QByteArray Encrypted(const QString& key, const QByteArray& plain)
{
    return rc4test::ReferenceEncrypted(KeyBytes(key), plain);
}

// A home of the test's own, where the state folder would be: a view makes
// none.
class ViewTest : public ::testing::Test {
protected:
    // HOME and the state folder both point into home_, so anything made there shows up in
    // everything(). The runtime folder's variable is dropped because it would name a place that
    // neither snapshot covers.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(home_.isValid());
        env_ = NoDisplay();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
        env_.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }

    // The key goes to standard input as raw bytes with a line end, so a test can also pass bytes
    // that are not valid UTF-8. The run starts in dir_, so files are given, and named in messages,
    // by their bare names.
    ProgramResult view(const QStringList& files, const QByteArray& key)
    {
        return RunProgram(QStringList{"--view"} + files, dir_.path(), key + '\n', env_);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Both folders in one string, to be compared before and after a run. Take the first snapshot
    // only once the test's own files are written, or they would count as changes.
    QString everything() const
    {
        return FolderSnapshot(dir_.path()) + "\n--\n" + FolderSnapshot(home_.path());
    }

    QTemporaryDir dir_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
};

} // namespace

TEST_F(ViewTest, ShowsThePlainTextOfEveryFileOneAfterTheOther)
{
    struct Case {
        QString key;
        QList<QByteArray> plains;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("k"), {"hello\n", RandomBytes(3000, 1)}},
        // A key is its Windows-1251 bytes, check bytes and keystream alike.
        {QStringLiteral("пароль"), {RandomBytes(kMaxPlainSize, 2), "\n", RandomBytes(17, 3)}},
        {QStringLiteral("Ключ длиннее десяти букв, ЁЖЩ ёжщ"), {RandomBytes(1, 4), QByteArray()}},
        {QString(300, QLatin1Char('z')), {RandomBytes(999, 5)}}, // cut to 255 for the cipher
    };
    // Counted across the cases, since they share one folder: the first case uses files 1 and 2,
    // the second 3 to 5, and so on up to 8. No case overwrites another's files.
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        QStringList names;
        QByteArray expected;
        for (const QByteArray& plain : c.plains) {
            const QString name = QStringLiteral("file %1.enc").arg(++fileNumber);
            ASSERT_TRUE(WriteFile(path(name), Encrypted(c.key, plain)));
            names << name;
            expected += plain;
        }
        const QString before = everything();
        const ProgramResult result = view(names, c.key.toUtf8());
        EXPECT_EQ(result.status, 0) << Show(result.err);
        // The plain texts must follow each other byte for byte with nothing between them; the
        // empty one and the lone line end would show up any added separator.
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(Show(result.err), "");
        EXPECT_EQ(everything().toStdString(), before.toStdString());
    }
}

TEST_F(ViewTest, RefusedFilesShowNothingAndTheOthersAreStillShown)
{
    const QByteArray plain = RandomBytes(500, 6);
    ASSERT_TRUE(WriteFile(path("good"), Encrypted(QStringLiteral("ключ"), plain)));
    ASSERT_TRUE(WriteFile(path("other key"), Encrypted(QStringLiteral("другой"), RandomBytes(50, 7))));
    ASSERT_TRUE(WriteFile(path("plain"), "just text\n"));
    ASSERT_TRUE(WriteFile(path("empty"), ""));
    // Four bytes that begin with the marker: enough to pass as encrypted, so the complaint
    // expected below is about the key, not the format.
    ASSERT_TRUE(WriteFile(path("header only"), QByteArray("#$#\x05")));
    // The marker's 3 bytes come on top of the limit, which gives the 524304 against 524301 in the
    // message below.
    ASSERT_TRUE(WriteFile(path("too large"), "#$#" + RandomBytes(kMaxEncryptedSize, 8)));

    const QString before = everything();
    // The good file stands between refused ones and again at the end, so its text is expected
    // twice. One refusal is enough to make the status 1.
    const ProgramResult result =
        view({"other key", "plain", "good", "missing", "empty", "header only", "too large", "good"}, "ключ");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, plain + plain);
    // Complaints come in the order of the arguments. The literals break after \xA0, the end of a
    // UTF-8 no-break space, because a hex escape would otherwise swallow the digits that follow.
    EXPECT_EQ(Show(result.err), "ombrel: other key: неверный ключ\n"
                                "ombrel: plain: файл не зашифрован\n"
                                "ombrel: missing: " +
                                    ProgramsReason(ENOENT) +
                                    "\n"
                                    "ombrel: empty: файл не зашифрован\n"
                                    "ombrel: header only: неверный ключ\n"
                                    "ombrel: too large: файл слишком велик: 524\xC2\xA0"
                                    "304 байт при пределе 524\xC2\xA0"
                                    "301 байт\n");
    EXPECT_EQ(everything().toStdString(), before.toStdString());
}

TEST_F(ViewTest, KeysThatCannotBeAKeyShowNothing)
{
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(QStringLiteral("k"), "secret")));
    // An empty line, characters that Windows-1251 lacks, and bytes that are never valid UTF-8.
    // Only the message's prefix is checked, not its wording.
    for (const QByteArray& key : {QByteArray(""), QByteArray("密码"), QByteArray("\xff\xfe")}) {
        const ProgramResult result = view({"f"}, key);
        EXPECT_EQ(result.status, 1) << Show(key);
        EXPECT_EQ(Show(result.out), "");
        EXPECT_TRUE(result.err.startsWith("ombrel: ")) << Show(result.err);
    }
}

TEST_F(ViewTest, AFailedWriteToStandardOutputIsAnError)
{
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(QStringLiteral("k"), RandomBytes(10000, 9))));
    ASSERT_TRUE(WriteFile(path("g"), Encrypted(QStringLiteral("k"), RandomBytes(10, 10))));
    QProcess process;
    process.setProgram(kProgram);
    process.setArguments({"--view", "f", "g"});
    process.setWorkingDirectory(dir_.path());
    process.setProcessEnvironment(env_);
    // Every write to /dev/full fails with ENOSPC. The process is set up by hand because its
    // standard output has to go there instead of being collected.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    process.write("k\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    // Said once, and nothing is tried after it.
    EXPECT_EQ(Show(process.readAllStandardError()),
              "ombrel: ошибка записи: " + ProgramsReason(ENOSPC) + "\n");
}

TEST(ViewEditCommandLine, UsageErrorsExitTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("f"), "x"));
    ASSERT_TRUE(WriteFile(dir.filePath("g"), "y"));
    // A mode without a file, modes combined, --edit with two files, and --new without --edit.
    const std::vector<QStringList> cases = {
        {"--view"},     {"--view", "--rc4", "f"}, {"--view", "--edit", "f"},
        {"--edit"},     {"--edit", "f", "g"},     {"--edit", "--rc4", "f"},
        {"--new", "f"}, {"--view", "--new", "f"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A key is supplied all the same, so a run that wrongly went ahead would not fail merely
        // for want of one.
        const ProgramResult result = RunProgram(arguments, dir.path(), "k\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(Show(result.out), "");
        EXPECT_TRUE(result.err.endsWith("ombrel: подробнее: ombrel --help\n")) << Show(result.err);
        EXPECT_EQ(ReadFile(dir.filePath("f")), "x");
    }
    const ProgramResult help = RunProgram({"--help"}, dir.path());
    for (const char* option : {"--view", "--edit", "--new"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}
