// Names that are not UTF-8: the runs work on the file whose bytes they were
// given, find a name known only as text by listing its folders, and refuse a
// name that could be more than one file.
#include "ChosenPath.h"
#include "FileExists.h"
#include "Md5Run.h"
#include "PathFiles.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pathtest;
using namespace rc4test;

namespace {

// Each test works in a temporary folder where two different files can look the same as text. Paths
// are therefore built in two forms: native() gives the bytes that tell the files apart, text() the
// string a window would show. make() fills the folder, and entries() lists it so that a leftover
// or extra file is noticed.
class ChosenPathTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a folder
    // that was never created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Joined as bytes throughout: a detour through QString would turn kStray into kTwin.
    QByteArray native(const QByteArray& name) const { return dir_.path() + '/' + name; }
    QString text(const QString& name) const { return dir_.text() + QLatin1Char('/') + name; }
    QList<QByteArray> entries() const { return NativeEntries(dir_.path()); }
    // Each file holds its own name, so that which one was used shows.
    void make(const QList<QByteArray>& names) const
    {
        // ASSERT_TRUE returns from make() itself, not from the test that called it. The "content
        // of " prefix is repeated in the expectations further down, so the two must change
        // together.
        for (const QByteArray& name : names)
            ASSERT_TRUE(WriteNative(native(name), "content of " + name));
    }

private:
    NativeDir dir_;
};

// Checks the premise the other tests rest on. Decoding loses information: kStray becomes
// kStrayText, and encoding that text gives kTwin, not kStray. If this fails, the twins are no
// longer twins and the failures below mean little.
TEST_F(ChosenPathTest, TheWindowsTextsOfTheTestNamesAreTheOnesTheirTwinsHave)
{
    EXPECT_EQ(QFile::decodeName(kStray), kStrayText);
    EXPECT_EQ(QFile::decodeName(kTwin), kStrayText);
    EXPECT_EQ(QFile::encodeName(kStrayText), kTwin);
    EXPECT_EQ(QFile::decodeName(kLetter), QFile::decodeName(kReport));
    EXPECT_EQ(QFile::decodeName(kLetter), QString(6, QChar(0xFFFD)) + QStringLiteral(".txt"));
}

// Three outcomes are told apart: a path found, no path and no refusal (nothing matches), and no
// path with a refusal (more than one file matches).
TEST_F(ChosenPathTest, FindsTheOneFileANameCanBeAndRefusesAnyOther)
{
    // Neither folder name is valid UTF-8, and both decode to the same text, so folderText stands
    // for either of them.
    const QByteArray folder = "\xE4\xEE\xEA"_b;      // "док" in Windows-1251
    const QByteArray otherFolder = "\xEF\xE0\xEF"_b; // "пап"
    const QString folderText = QFile::decodeName(folder);
    struct Case {
        const char* what;
        // Created in the order listed, so a folder has to come before the files inside it.
        QList<QByteArray> files; // made before the lookup; a name ending in '/' is a folder
        QString text;            // below the test's directory
        QByteArray bytes;        // given with it, below the test's directory; empty: none
        QByteArray expected;     // below the test's directory; empty: no file
        bool refused = false;
    };
    // Given bytes count when they decode to the given text. In "bytes of another text are not
    // taken", kStray decodes to kStrayText and not to "plain", so the text decides and "plain" is
    // found. With two folders of the same text, the whole path is what must be unique: one a.txt
    // below them is found, two are refused.
    const Case cases[] = {
        {"bytes given pick the stray one", {kStray, kTwin}, kStrayText, kStray, kStray},
        {"bytes given pick the twin", {kStray, kTwin}, kStrayText, kTwin, kTwin},
        {"text alone between twins", {kStray, kTwin}, kStrayText, {}, {}, true},
        {"text alone, only the stray one", {kStray}, kStrayText, {}, kStray},
        {"text alone, only the twin", {kTwin}, kStrayText, {}, kTwin},
        {"text alone, neither", {}, kStrayText, {}, {}},
        {"bytes of another text are not taken",
         {kStray, "plain"_b},
         QStringLiteral("plain"),
         kStray,
         "plain"_b},
        {"a Windows-1251 name alone", {kLetter}, QFile::decodeName(kLetter), {}, kLetter},
        {"a Windows-1251 name beside another", {kLetter, kReport}, QFile::decodeName(kLetter), {}, {}, true},
        {"a Windows-1251 name given as bytes",
         {kLetter, kReport},
         QFile::decodeName(kLetter),
         kReport,
         kReport},
        {"through a Windows-1251 folder",
         {folder + '/', folder + "/a.txt"},
         folderText + QStringLiteral("/a.txt"),
         {},
         folder + "/a.txt"},
        {"two such folders, one holds the file",
         {folder + '/', otherFolder + '/', folder + "/a.txt"},
         folderText + QStringLiteral("/a.txt"),
         {},
         folder + "/a.txt"},
        {"two such folders, both hold it",
         {folder + '/', otherFolder + '/', folder + "/a.txt", otherFolder + "/a.txt"},
         folderText + QStringLiteral("/a.txt"),
         {},
         {},
         true},
        {"a UTF-8 name is its own bytes", {"файл"_b}, QStringLiteral("файл"), {}, "файл"_b},
        // A lone surrogate is no character: UTF-8 would spell it as U+FFFD.
        {"a text no name has", {"a\xef\xbf\xbd"_b, "a?"_b}, QStringLiteral("a") + QChar(0xD800), {}, {}},
        {"a text no name has, beside U+FFFD",
         {"b\xff/"_b, "b\xff/a\xef\xbf\xbd"_b},
         QStringLiteral("b\uFFFD/a") + QChar(0xD800),
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for every row, since a file left from the row before could turn a unique
        // name into an ambiguous one.
        NativeDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QByteArray base = scratch.path() + '/';
        for (const QByteArray& file : c.files) {
            if (file.endsWith('/'))
                ASSERT_EQ(::mkdir((base + file).constData(), 0755), 0);
            else
                ASSERT_TRUE(WriteNative(base + file, file));
        }
        const QString shown = scratch.text() + QLatin1Char('/') + c.text;
        // Without bytes an empty array is passed, not base + nothing, which would name the scratch
        // folder itself.
        const ChosenPath chosen = ResolveChosenPath(shown, c.bytes.isEmpty() ? QByteArray() : base + c.bytes);
        EXPECT_EQ(chosen.shown, shown);
        EXPECT_EQ(chosen.refusal, c.refused ? kAmbiguous.arg(shown) : QString());
        EXPECT_EQ(chosen.native, c.expected.isEmpty() ? QByteArray() : base + c.expected);
    }
}

TEST_F(ChosenPathTest, ARelativeNameIsLookedUpInTheWorkingFolder)
{
    make({kStray});
    const QString before = QDir::currentPath();
    // An empty name gives the test's folder with a trailing slash. The working folder belongs to
    // the whole process, so it is put back before the expectations are checked.
    ASSERT_TRUE(QDir::setCurrent(text({})));
    const ChosenPath chosen = ResolveChosenPath(kStrayText, {});
    ASSERT_TRUE(QDir::setCurrent(before));
    // The answer stays relative, the bare name with no folder put before it.
    EXPECT_EQ(chosen.native, kStray);
    EXPECT_TRUE(chosen.refusal.isEmpty());
}

// A folder that may be entered but not listed could hide the twin. Not even
// its owner may list it, so that the test holds for a user who is not root.
TEST_F(ChosenPathTest, ANameInAFolderThatCannotBeListedIsRefused)
{
    const QByteArray locked = native("locked");
    ASSERT_EQ(::mkdir(locked.constData(), 0755), 0);
    ASSERT_TRUE(WriteNative(locked + '/' + kStray, "stray"));
    // 0311 leaves search permission for everyone and read permission for no one: a file inside can
    // be opened by its name, but the names cannot be listed.
    ASSERT_EQ(::chmod(locked.constData(), 0311), 0);
    const QString shown = text(QStringLiteral("locked/") + kStrayText);
    // Permission bits do not stop root, hence the child process. An expectation failing there
    // would not count in the parent, so the child sends back the refusal and the path, the latter
    // in hex to keep its bytes intact.
    const std::string outcome = InChild(Unprivileged(), [&] {
        const ChosenPath chosen = ResolveChosenPath(shown, {});
        return (chosen.refusal + QLatin1Char('|') + QString::fromLatin1(chosen.native.toHex())).toStdString();
    });
    // Nothing after the bar means that no path came with the refusal, although the folder holds
    // just one matching file.
    EXPECT_EQ(outcome, (kUnlistable.arg(shown) + QLatin1Char('|')).toStdString());
    // Its bytes, when the window has them, need no listing.
    const std::string byBytes = InChild(
        Unprivileged(), [&] { return ResolveChosenPath(shown, locked + '/' + kStray).native.toStdString(); });
    EXPECT_EQ(byBytes, (locked + '/' + kStray).toStdString());
    // Without read permission a user who is not root could not list the folder to empty it.
    ASSERT_EQ(::chmod(locked.constData(), 0755), 0);
}

TEST_F(ChosenPathTest, ANameWithANulByteIsNoFile)
{
    make({"a"_b});
    EXPECT_TRUE(FileExists(native("a")));
    // A C string ends at the NUL, so a system call given these bytes would see "a", which exists.
    EXPECT_FALSE(FileExists(native("a") + '\0' + "b"));
    EXPECT_FALSE(FileExists({}));
}

// The RC4 run works on the file whose bytes it was given, beside its twin;
// given only the text, it refuses before anything is done.
TEST_F(ChosenPathTest, Rc4RunEncryptsTheFileItWasGivenAndNoOther)
{
    make({kStray, kTwin});
    for (const QByteArray& chosen : {kStray, kTwin}) {
        SCOPED_TRACE(chosen.toHex().toStdString());
        const QByteArray other = chosen == kStray ? kTwin : kStray;
        const QByteArray plain = "content of " + chosen;
        FakeWindow window = WindowFor(text(kStrayText), QStringLiteral("ключ"), true);
        // Both twins share the same window text, so these bytes alone say which file is meant.
        window.fileBytes = native(chosen);
        RC4FileRun(window);
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('\n').toStdString();
        // The expected file is 13 bytes longer than the plain one: "#$#", ten check bytes, then
        // the RC4 output. Each key byte gives the sum of its decimal digits, so 0xEA = 234 gives 2
        // + 3 + 4 = 9; the four bytes here give 9, 10, 11 and 13, followed by six zeros.
        EXPECT_EQ(ReadNative(native(chosen)), ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain));
        EXPECT_EQ(ReadNative(native(chosen) + ".bak"), plain);
        EXPECT_EQ(ReadNative(native(other)), "content of " + other);

        // The same run with the same key turns the encrypted file back into the plain one. No
        // backup is asked for, so the .bak still comes from the first run.
        FakeWindow again = WindowFor(text(kStrayText), QStringLiteral("ключ"));
        again.fileBytes = native(chosen);
        RC4FileRun(again);
        EXPECT_TRUE(again.messages.isEmpty()) << again.messages.join('\n').toStdString();
        EXPECT_EQ(ReadNative(native(chosen)), plain);
        // Removed so that the listing shows the twins alone and the next pass starts from the same
        // folder.
        ASSERT_EQ(::unlink((native(chosen) + ".bak").constData()), 0);
        EXPECT_EQ(entries(), (QList{kTwin, kStray})); // as sorted
    }
}

TEST_F(ChosenPathTest, Rc4RunRefusesANameThatCouldBeEitherTwin)
{
    make({kStray, kTwin});
    const QString shown = text(kStrayText);
    // fileBytes is left unset, and a backup is asked for so that one made before the refusal would
    // show in the listing.
    FakeWindow window = WindowFor(shown, QStringLiteral("ключ"), true);
    RC4FileRun(window);
    EXPECT_EQ(window.lines(), QStringList{MessageLine(kAmbiguous.arg(shown))});
    // The path stays in the window, whereas the MD5 run empties it on the same refusal.
    EXPECT_EQ(window.file, shown);
    EXPECT_EQ(ReadNative(native(kStray)), "content of " + kStray);
    EXPECT_EQ(ReadNative(native(kTwin)), "content of " + kTwin);
    EXPECT_EQ(entries(), (QList{kTwin, kStray})); // as sorted
}

TEST_F(ChosenPathTest, Rc4RunFindsTheOnlyFileANameCanBe)
{
    for (const QByteArray& only : {kStray, kTwin, kLetter}) {
        SCOPED_TRACE(only.toHex().toStdString());
        make({only});
        FakeWindow window = WindowFor(text(QFile::decodeName(only)), QStringLiteral("key"));
        RC4FileRun(window);
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('\n').toStdString();
        EXPECT_EQ(ReadNative(native(only)), ReferenceEncrypted("key"_b, "content of " + only));
        EXPECT_EQ(entries(), QList{only});
        // kStray and kTwin have the same text, so the file must go before the next one is made, or
        // the name would be refused as ambiguous.
        ASSERT_EQ(::unlink(native(only).constData()), 0);
    }
}

TEST_F(ChosenPathTest, Md5RunDigestsTheFileItWasGivenAndRefusesATwinsName)
{
    make({kStray, kTwin});
    for (const QByteArray& chosen : {kStray, kTwin}) {
        FakeWindow window = WindowFor(text(kStrayText), {});
        window.fileBytes = native(chosen);
        MD5FileRun(window);
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('\n').toStdString();
        // The digest is delivered in the window's key field, which starts empty here; after a
        // refusal it must still be empty.
        EXPECT_EQ(window.key, ReferenceDigestText("content of " + chosen));
    }

    const QString shown = text(kStrayText);
    FakeWindow window = WindowFor(shown, {});
    MD5FileRun(window);
    EXPECT_EQ(window.messages, QStringList{kAmbiguous.arg(shown)});
    EXPECT_TRUE(window.key.isEmpty());
    EXPECT_EQ(window.tag, 0);
    // As after "Файл не существует": the field is emptied.
    EXPECT_TRUE(window.file.isEmpty());
}

} // namespace
