// The RC4 run on real files, seen through a recording window: what it writes,
// what it refuses, and in which order it drives the controls.
#include "Rc4Run.h"
#include "BackupCopy.h"
#include "IoError.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

const QString kNoFile = QStringLiteral("Файл не существует");
const QString kBadSize = QStringLiteral("Файл пуст или превышено ограничение 512 kb");
const QString kWrongKey = QStringLiteral("Неверный ключ");

// A Russian key with the signs of Windows-1251 beyond Latin and Cyrillic, and a
// "?" (what the Windows program made of a character it has no place for), and
// the bytes that program keyed RC4 with.
const QString kKey = QStringLiteral("Пароль€ёж?");
const QByteArray kKeyBytes = "\xCF\xE0\xF0\xEE\xEB\xFC\x88\xB8\xE6?"_b;

using Rc4Run = RunTest;

class Rc4RoundTrip : public RunTest, public ::testing::WithParamInterface<qsizetype> {};

TEST_P(Rc4RoundTrip, EncryptsToHeaderAndRc4PayloadAndDecryptsBack)
{
    const qsizetype size = GetParam();
    const QString path = pathOf(QStringLiteral("данные.bin"));
    const QByteArray plain = RandomBytes(size, static_cast<unsigned>(size));
    ASSERT_TRUE(WriteFile(path, plain));

    FakeWindow encrypt = WindowFor(path, kKey);
    RC4FileRun(encrypt);
    EXPECT_TRUE(encrypt.messages.isEmpty()) << encrypt.messages.join('\n').toStdString();
    const QByteArray encrypted = ReadFile(path);
    EXPECT_EQ(encrypted.size(), size + 13);
    EXPECT_TRUE(encrypted == ReferenceEncrypted(kKeyBytes, plain)) << "the file is not header + RC4 payload";
    EXPECT_EQ(encrypt.progressMax, size);
    EXPECT_EQ(encrypt.steps, size);
    EXPECT_EQ(encrypt.pumps, (size + kCipherPiece - 1) / kCipherPiece);

    FakeWindow decrypt = WindowFor(path, kKey);
    RC4FileRun(decrypt);
    EXPECT_TRUE(decrypt.messages.isEmpty()) << decrypt.messages.join('\n').toStdString();
    EXPECT_TRUE(ReadFile(path) == plain) << "decryption did not restore the plain file";
    // The bar's maximum is the encrypted file's size, but only the payload steps it.
    EXPECT_EQ(decrypt.progressMax, size + 13);
    EXPECT_EQ(decrypt.steps, size);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("данные.bin")});
}

// 12 to 14 straddle the header's length; from 524,276 on, the encrypted file is
// above 512 KB and must still decrypt.
INSTANTIATE_TEST_SUITE_P(Sizes, Rc4RoundTrip, ::testing::Values(1, 12, 13, 14, 4096, 524275, 524276, 524288));

TEST_F(Rc4Run, DrivesTheWindowInOrderBothWays)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    ASSERT_TRUE(WriteFile(path, "attack at dawn"_b));

    FakeWindow encrypt = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(encrypt);
    EXPECT_EQ(encrypt.lines(), ProgressLines(14) + StartCipherLines() + CompletionLines());
    EXPECT_EQ(encrypt.file, QString());
    EXPECT_EQ(encrypt.key, QString());
    EXPECT_TRUE(encrypt.isEnabled(Control::RC4Button));

    FakeWindow decrypt = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_EQ(decrypt.lines(), ProgressLines(27) + StartCipherLines() + CompletionLines());
    EXPECT_EQ(ReadFile(path), "attack at dawn"_b);
}

TEST_F(Rc4Run, IsBusyAndLeavesTheFileAloneWhilePumping)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    // Several pieces of the cipher, so that the run pumps more than once.
    const QByteArray plain = RandomBytes(5 * kCipherPiece + 1000, 7);
    ASSERT_TRUE(WriteFile(path, plain));
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "encrypting with a backup" : "decrypting");
        const QByteArray before = ReadFile(path);
        FakeWindow window = WindowFor(path, QStringLiteral("key"), backup);
        std::int64_t pumpsSeen = 0;
        window.onPump = [&](FakeWindow& w) {
            ++pumpsSeen;
            EXPECT_EQ(w.tag, 1);
            EXPECT_EQ(w.cursor, CursorShape::HourGlass);
            for (Control c : {Control::FileEdit, Control::OpnBtn, Control::CheckBox1, Control::KeyEdit,
                              Control::RC4Button, Control::AlgBox})
                EXPECT_FALSE(w.isEnabled(c)) << FakeWindow::controlName(c).toStdString();
            EXPECT_EQ(w.steps, (pumpsSeen - 1) * kCipherPiece);
            EXPECT_TRUE(ReadFile(path) == before) << "the file changed before its new content was ready";
            // The backup is written before the first byte is encrypted, but
            // takes its name only with the file's new content.
            EXPECT_FALSE(QFile::exists(BackupPath(path)));
        };
        RC4FileRun(window);
        if (backup) {
            EXPECT_TRUE(ReadFile(BackupPath(path)) == plain);
            ASSERT_TRUE(QFile::remove(BackupPath(path)));
        }
        EXPECT_GT(pumpsSeen, 0);
        EXPECT_EQ(window.tag, 0);
        EXPECT_EQ(window.cursor, CursorShape::Default);
    }
    EXPECT_TRUE(ReadFile(path) == plain);
}

TEST_F(Rc4Run, ChecksTheKeyBeforeDecrypting)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QByteArray plain = RandomBytes(300, 3);
    const QByteArray key = "0123456789abcdef"_b;
    const QByteArray encrypted = ReferenceEncrypted(key, plain);

    struct Case {
        const char* key;
        bool passes;
    };
    const Case cases[] = {
        {"0123456789abcdeX", true}, // differs from the 11th character on: not checked
        {"0123456789", true},
        {"0123456789abcdef", true},
        {"012345678", false}, // shorter within the first ten
        {"0123456788abcdef", false},
        {"", false},
        // Equal digit sums cannot be told apart: "8" is 56 and "A" 65.
        {"01234567A9abcdef", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(WriteFile(path, encrypted));
        FakeWindow window = WindowFor(path, QString::fromLatin1(c.key));
        RC4FileRun(window);
        if (!c.passes) {
            EXPECT_EQ(window.messages, QStringList{kWrongKey});
            EXPECT_EQ(window.lines(), ProgressLines(encrypted.size()) + QStringList{MessageLine(kWrongKey)});
            EXPECT_EQ(window.file, path);
            EXPECT_EQ(window.key, QString::fromLatin1(c.key));
            EXPECT_TRUE(ReadFile(path) == encrypted);
        } else {
            EXPECT_TRUE(window.messages.isEmpty());
            // A wrong key past the check decrypts with the wrong keystream.
            EXPECT_TRUE(ReadFile(path) == ReferenceRc4(QByteArray(c.key), encrypted.mid(13)));
        }
    }
}

TEST_F(Rc4Run, PlainFileThatBeginsWithTheMarkerIsTakenAsEncrypted)
{
    const QString path = pathOf(QStringLiteral("notes.txt"));
    const QByteArray plain = "#$# a heading, not a header\n"_b;
    ASSERT_TRUE(WriteFile(path, plain));
    FakeWindow window = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(window);
    EXPECT_EQ(window.messages, QStringList{kWrongKey});
    EXPECT_EQ(window.progressMax, plain.size());
    EXPECT_EQ(window.tag, 0);
    EXPECT_TRUE(ReadFile(path) == plain);
}

TEST_F(Rc4Run, MarkedFileShorterThanAHeaderIsAWrongKey)
{
    const QString path = pathOf(QStringLiteral("short"));
    // The key check of an empty key is all zeros, so these bytes agree with it
    // as far as they go: the run must not read past them.
    for (const QString& key : {QStringLiteral("key"), QString()}) {
        for (qsizetype size = 3; size <= 12; ++size) {
            const QByteArray bytes = "#$#"_b + QByteArray(size - 3, '\0');
            ASSERT_TRUE(WriteFile(path, bytes));
            FakeWindow window = WindowFor(path, key);
            RC4FileRun(window);
            EXPECT_EQ(window.messages, QStringList{kWrongKey}) << size;
            EXPECT_EQ(window.lines(), ProgressLines(size) + QStringList{MessageLine(kWrongKey)});
            EXPECT_TRUE(ReadFile(path) == bytes);
        }
    }
}

TEST_F(Rc4Run, ExactlyAHeaderDecryptsToAnEmptyFile)
{
    const QString path = pathOf(QStringLiteral("empty-inside"));
    ASSERT_TRUE(WriteFile(path, ReferenceHeader("key"_b)));
    FakeWindow window = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty());
    EXPECT_EQ(ReadFile(path), QByteArray());
    EXPECT_EQ(window.steps, 0);
}

TEST_F(Rc4Run, RefusesWhatIsNoFile)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(pathOf("folder")).constData(), 0755), 0);
    for (const QString& path : {QString(), pathOf("folder"), pathOf("missing"), pathOf("missing/")}) {
        SCOPED_TRACE(path.toStdString());
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        EXPECT_EQ(window.lines(), QStringList{MessageLine(kNoFile)});
        EXPECT_EQ(window.file, path);
    }
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("folder")});
}

// A name the system cannot answer for is not a missing file: the window
// says which call failed and why, and keeps the path for another try.
TEST_F(Rc4Run, ANameTheSystemCannotLookAtIsAnInputOutputErrorNotAMissingFile)
{
    ASSERT_EQ(::symlink("loop", QFile::encodeName(pathOf("loop")).constData()), 0);
    const struct {
        QString path;
        int error;
    } cases[] = {{pathOf("loop"), ELOOP}, {pathOf(QString(300, QLatin1Char('n'))), ENAMETOOLONG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FakeWindow window = WindowFor(c.path, QStringLiteral("key"), true);
        RC4FileRun(window);
        EXPECT_EQ(window.messages,
                  QStringList{IoError(QStringLiteral("проверить файл"), c.path, c.error).message()});
        EXPECT_EQ(window.file, c.path);
    }
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("loop")});
}

TEST_F(Rc4Run, RefusesEmptyAndOversizedFiles)
{
    const QString path = pathOf(QStringLiteral("big"));
    const QByteArray header = ReferenceHeader("key"_b);
    const QByteArray refused[] = {
        QByteArray(), RandomBytes(524289, 1),
        header + RandomBytes(524289, 2), // marked, one byte above the largest encrypted file
    };
    for (const QByteArray& bytes : refused) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(WriteFile(path, bytes));
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        EXPECT_EQ(window.lines(), QStringList{MessageLine(kBadSize)});
        EXPECT_TRUE(ReadFile(path) == bytes);
    }
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("big")});

    // The largest encrypted file is taken, and a wrong key is what refuses it.
    const QByteArray largest = header + RandomBytes(524288, 3);
    ASSERT_TRUE(WriteFile(path, largest));
    FakeWindow window = WindowFor(path, QStringLiteral("other"));
    RC4FileRun(window);
    EXPECT_EQ(window.messages, QStringList{kWrongKey});
}

TEST_F(Rc4Run, OnlyTheFirst255KeyCharactersKeyTheCipher)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QByteArray plain = RandomBytes(2000, 5);
    QString key;
    QByteArray keyBytes;
    for (int n = 0; n < 255; ++n) {
        key += QChar(u'а' + n % 32);
        keyBytes += static_cast<char>(0xE0 + n % 32);
    }
    ASSERT_TRUE(WriteFile(path, plain));
    FakeWindow encrypt = WindowFor(path, key + QStringLiteral("tail that is cut"));
    RC4FileRun(encrypt);
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted(keyBytes, plain));

    FakeWindow decrypt = WindowFor(path, key + QStringLiteral("another tail"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(decrypt.messages.isEmpty());
    EXPECT_TRUE(ReadFile(path) == plain);
}

TEST_F(Rc4Run, ControlCharactersInTheKeyCheckAsTheirOwnCodes)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QByteArray plain = "control characters in a key"_b;
    ASSERT_TRUE(WriteFile(path, plain));
    const QString key = QStringLiteral("\x01\tк\x1a");
    FakeWindow encrypt = WindowFor(path, key);
    RC4FileRun(encrypt);
    EXPECT_TRUE(encrypt.messages.isEmpty());
    const QByteArray encrypted = ReadFile(path);
    EXPECT_EQ(encrypted.left(13), "#$#\x01\x09\x09\x08\0\0\0\0\0\0"_b);
    EXPECT_TRUE(encrypted == ReferenceEncrypted("\x01\t\xEA\x1a"_b, plain));

    FakeWindow decrypt = WindowFor(path, key);
    RC4FileRun(decrypt);
    EXPECT_TRUE(ReadFile(path) == plain);
}

TEST_F(Rc4Run, BackupOnlyWhenEncryptingWithTheBoxChecked)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString backup = pathOf(QStringLiteral("a.txt.bak"));
    const QByteArray plain = RandomBytes(5000, 11);

    ASSERT_TRUE(WriteFile(path, plain, 0640));
    FakeWindow unchecked = WindowFor(path, QStringLiteral("key"), false);
    RC4FileRun(unchecked);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("a.txt")});

    // Decrypting never makes one, checked or not.
    FakeWindow decrypt = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(decrypt);
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("a.txt")});

    // An old backup, readable by anyone, is replaced by one no more readable
    // than the file, and last changed when the file was, as a copy is.
    ASSERT_TRUE(WriteFile(backup, "an old backup"_b, 0666));
    const struct timespec lastChanged[2] = {{1'500'000'000, 123'456'789}, {1'600'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), lastChanged, 0), 0);
    FakeWindow checked = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(checked);
    EXPECT_TRUE(checked.messages.isEmpty());
    EXPECT_TRUE(ReadFile(backup) == plain);
    EXPECT_EQ(Lstat(backup).st_mode & 07777, 0640u);
    EXPECT_EQ(Lstat(backup).st_mtim.tv_sec, lastChanged[1].tv_sec);
    EXPECT_EQ(Lstat(backup).st_mtim.tv_nsec, lastChanged[1].tv_nsec);
    EXPECT_EQ(Entries(dir()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")}));

    FakeWindow decryptAgain = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(decryptAgain);
    EXPECT_TRUE(ReadFile(backup) == plain);
}

TEST_F(Rc4Run, BackupNeverFollowsALinkPlantedAtItsName)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString victim = pathOf(QStringLiteral("victim"));
    const QByteArray plain = "secret plain text"_b;
    ASSERT_TRUE(WriteFile(path, plain, 0600));
    ASSERT_TRUE(WriteFile(victim, "someone else's file"_b, 0666));
    ASSERT_EQ(::symlink("victim", QFile::encodeName(BackupPath(path)).constData()), 0);

    FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(window);
    EXPECT_EQ(ReadFile(victim), "someone else's file"_b);
    EXPECT_TRUE(S_ISREG(Lstat(BackupPath(path)).st_mode));
    EXPECT_EQ(Lstat(BackupPath(path)).st_mode & 07777, 0600u);
    EXPECT_TRUE(ReadFile(BackupPath(path)) == plain);
}

} // namespace
