// The MD5 run on real files: the padded scratch file, progress, the digest
// against md5sum, the order of what the window sees, and the refusals.
#include "Md5Run.h"
#include "IoError.h"
#include "Md5TestSupport.h"

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {

using md5test::ExpectDigestedAndUntouched;
using md5test::md5sumText;
using md5test::runControls;

class Md5Run : public md5test::RunFixture {};

TEST_F(Md5Run, ScratchFileHoldsTheMessageAndItsPaddingAndIsReadBlockByBlock)
{
    struct Case {
        std::int64_t size;
        std::int64_t padding; // P
    };
    const Case cases[] = {{0, 56},  {1, 55},  {55, 1},   {56, 64}, {63, 57},
                          {64, 56}, {119, 1}, {120, 64}, {121, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = work + QStringLiteral("/message");
        const QByteArray message = RandomBytes(c.size, std::uint32_t(c.size) + 1);
        ASSERT_TRUE(WriteFile(path, message));

        FakeWindow w = windowFor(path);
        w.logPerPieceOps = true;
        QByteArray staged;
        QString scratchPath;
        MD5FileRun(w, [&](const QString& scratch) {
            scratchPath = scratch;
            staged = ReadFile(scratch);
        });

        const std::int64_t length = c.size + c.padding + 8;
        ASSERT_EQ(staged.size(), length);
        EXPECT_EQ(length % 64, 0);
        EXPECT_EQ(staged.left(message.size()), message);
        EXPECT_EQ(std::uint8_t(staged[qsizetype(c.size)]), 0x80);
        EXPECT_EQ(staged.mid(qsizetype(c.size) + 1, qsizetype(c.padding) - 1),
                  QByteArray(qsizetype(c.padding) - 1, '\0'));
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t(std::uint8_t(staged[qsizetype(length) - 8 + i])) << (8 * i);
        EXPECT_EQ(bits, std::uint64_t(c.size) * 8);

        // Once the maximum is set, every block is one pump and then one step.
        const std::int64_t blocks = length / 64;
        const QStringList lines = w.lines();
        const qsizetype max = lines.indexOf(QStringLiteral("SetProgressMax %1").arg(c.size / 64));
        ASSERT_GE(max, 0) << lines.join('\n').toStdString();
        QStringList loop;
        for (std::int64_t i = 0; i < blocks; ++i)
            loop << QStringLiteral("ProcessMessages") << QStringLiteral("StepProgress");
        loop << QStringLiteral("SetProgressPosition 0");
        EXPECT_EQ(lines.mid(max + 1, loop.size()), loop);
        EXPECT_EQ(w.steps, blocks);
        EXPECT_EQ(w.progressMax, c.size / 64);
        EXPECT_EQ(w.progressPosition, 0);

        EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
        EXPECT_EQ(w.key, md5sumText(path));
        EXPECT_EQ(ReadFile(path), message);
        EXPECT_FALSE(QFile::exists(scratchPath));
        EXPECT_EQ(Entries(tmp), QStringList());
    }
}

TEST_F(Md5Run, DigestEqualsMd5sumAndTheFileIsLeftAsItWas)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* digest; // when published
    };
    const Case cases[] = {
        // RFC 1321, appendix A.5.
        {"abc", QByteArrayLiteral("abc"), "90015098 3CD24FB0 D6963F7D 28E17F72"},
        {"empty", QByteArray(), "D41D8CD9 8F00B204 E9800998 ECF8427E"},
        {"message digest", QByteArrayLiteral("message digest"), "F96B697D 7CB7938D 525A2F31 AAF161D0"},
        {"80 digits",
         QByteArrayLiteral("1234567890123456789012345678901234567890"
                           "1234567890123456789012345678901234567890"),
         "57EDF4A2 2BE3C955 AC49DA2E 2107B67A"},
        // Around the pieces the file is staged and read back in.
        {"64 KiB - 1", RandomBytes(64 * 1024 - 1, 1), nullptr},
        {"256 KiB", RandomBytes(256 * 1024, 2), nullptr},
        {"256 KiB + 1", RandomBytes(256 * 1024 + 1, 3), nullptr},
        {"1 MiB - 9", RandomBytes(1024 * 1024 - 9, 4), nullptr},
        {"3 MiB + 57", RandomBytes(3 * 1024 * 1024 + 57, 5), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work + QStringLiteral("/file");
        ASSERT_TRUE(WriteFile(path, c.data));
        FakeWindow w = windowFor(path);
        ExpectDigestedAndUntouched(w, path, c.data);
        if (c.digest) {
            EXPECT_EQ(w.key, QString::fromLatin1(c.digest));
        }
        EXPECT_EQ(w.progressMax, c.data.size() / 64);
        EXPECT_EQ(w.steps, c.data.size() / 64 + (c.data.size() % 64 < 56 ? 1 : 2));
        EXPECT_EQ(w.file, QString());
        EXPECT_EQ(Entries(tmp), QStringList());
    }
}

// A file larger than the staging runs ahead of the digest: the staging thread
// fills every buffer and must be woken as the digest frees them. A sparse file
// with data scattered through it costs the disk almost nothing. A
// staging that is never woken again would hold the digest for ever: the run
// is stopped after a generous while, as closing the window would, and fails.
TEST_F(Md5Run, FileBeyondWhatTheStagingHoldsAheadIsDigestedWhole)
{
    const QString path = work + QStringLiteral("/sparse");
    const qsizetype size = md5test::beyondStagingLead() + 16 * 1024 * 1024;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        for (qsizetype at = 0; at < size; at += 3 * 1024 * 1024 + 4093) {
            ASSERT_TRUE(file.seek(at));
            ASSERT_EQ(file.write(RandomBytes(5000, std::uint32_t(at))), 5000);
        }
    }
    FakeWindow w = windowFor(path);
    const auto started = std::chrono::steady_clock::now();
    bool heldUp = false;
    w.onPump = [&](FakeWindow& window) {
        // The digest held up after its first block, as by a busy machine: the
        // staging meanwhile fills every buffer it has.
        if (!heldUp && window.steps > 0) {
            heldUp = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30))
            window.closing = true;
    };
    MD5FileRun(w);
    EXPECT_FALSE(w.closing) << "the digest never ended";
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
    EXPECT_EQ(w.key, md5sumText(path));
    EXPECT_EQ(w.steps, size / 64 + 1);
    EXPECT_EQ(Entries(tmp), QStringList());
}

// The padding follows the message in the scratch file at every place a block
// can be cut: one or two final blocks, the 0x80 byte last in a block, the
// length field alone in one.
TEST_F(Md5Run, DigestIsRightWhereverInABlockTheMessageEnds)
{
    const QString path = work + QStringLiteral("/message");
    for (qsizetype size = 0; size <= 2 * 64 + 1; ++size) {
        SCOPED_TRACE(size);
        const QByteArray message = RandomBytes(size, std::uint32_t(size) + 100);
        ASSERT_TRUE(WriteFile(path, message));
        FakeWindow w = windowFor(path);
        MD5FileRun(w);
        EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
        ASSERT_EQ(w.key, ReferenceDigestText(message));
    }
}

TEST_F(Md5Run, WindowSeesBusyStateThroughoutAndCompletionInOrder)
{
    const QString path = work + QStringLiteral("/abc");
    ASSERT_TRUE(WriteFile(path, QByteArrayLiteral("abc")));
    FakeWindow w = windowFor(path);
    std::int64_t busyPumps = 0;
    w.onPump = [&](FakeWindow& fw) {
        // What the window's own handlers would find while events are pumped.
        EXPECT_EQ(fw.tag, 1);
        EXPECT_EQ(fw.cursor, CursorShape::HourGlass);
        for (Control c : runControls)
            EXPECT_FALSE(fw.isEnabled(c)) << FakeWindow::controlName(c).toStdString();
        EXPECT_TRUE(fw.isEnabled(Control::KeyEdit));
        ++busyPumps;
    };
    MD5FileRun(w);

    EXPECT_EQ(w.lines(), QStringList({
                             "SetCursor HourGlass",
                             "SetTag 1",
                             "SetEnabled FileEdit 0",
                             "SetEnabled OpnBtn 0",
                             "SetEnabled AlgBox 0",
                             "SetEnabled MD5Button 0",
                             "ShowProgress",
                             "SetProgressPosition 0",
                             "SetProgressMax 0",
                             "SetProgressPosition 0",
                             "SetKeyText '90015098 3CD24FB0 D6963F7D 28E17F72'",
                             "SetCursor Default",
                             "SetTag 0",
                             "SetEnabled AlgBox 1",
                             "SetEnabled MD5Button 1",
                             "SetEnabled FileEdit 1",
                             "SetEnabled OpnBtn 1",
                             "SetFileText ''",
                         }));
    // After creating the scratch file, and after the one block: each piece is
    // digested as it is staged, so staging has no pumps of its own.
    EXPECT_EQ(busyPumps, 2);
    EXPECT_EQ(w.tag, 0);
    EXPECT_EQ(w.cursor, CursorShape::Default);
}

// A name the system cannot answer for is said as the failed call, not as a
// missing file.
TEST_F(Md5Run, ANameTheSystemCannotLookAtIsAnInputOutputErrorNotAMissingFile)
{
    const QString loop = work + QStringLiteral("/loop");
    ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);
    FakeWindow w = windowFor(loop);
    MD5FileRun(w);
    EXPECT_EQ(w.messages, QStringList{IoError(QStringLiteral("проверить файл"), loop, ELOOP).message()});
    EXPECT_EQ(Entries(tmp), QStringList());
}

TEST_F(Md5Run, NoFileIsRefusedAndCompletionClearsThePath)
{
    const QString dir = work + QStringLiteral("/a directory");
    ASSERT_TRUE(QDir().mkdir(dir));
    const QString cases[] = {QString(), dir, work + QStringLiteral("/missing")};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        FakeWindow w = windowFor(path);
        w.key = QStringLiteral("previous digest");
        MD5FileRun(w);
        // The previous digest goes before the message: a refusal beside a
        // digest would seem to be about it.
        EXPECT_EQ(w.lines(), QStringList({
                                 "SetKeyText ''",
                                 "ShowMessage 'Файл не существует'",
                                 "SetEnabled AlgBox 1",
                                 "SetEnabled MD5Button 1",
                                 "SetEnabled FileEdit 1",
                                 "SetEnabled OpnBtn 1",
                                 "SetFileText ''",
                             }));
        EXPECT_EQ(w.key, QString());
        EXPECT_EQ(w.pumps, 0);
        EXPECT_EQ(Entries(tmp), QStringList());
    }
}

TEST_F(Md5Run, SecondRunGivesTheSameDigestFromAFreshState)
{
    const QString path = work + QStringLiteral("/twice");
    ASSERT_TRUE(WriteFile(path, RandomBytes(1000, 9)));
    FakeWindow first = windowFor(path);
    MD5FileRun(first);
    FakeWindow second = windowFor(path);
    MD5FileRun(second);
    EXPECT_EQ(first.key, md5sumText(path));
    EXPECT_EQ(second.key, first.key);
}

} // namespace
