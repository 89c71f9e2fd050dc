// Where the scratch file lives and what nobody else can do to it or through
// it; read-only files; failures and closing the window in the middle.
#include "ChildProcess.h"
#include "Md5Padding.h"
#include "Md5Run.h"
#include "Md5TestSupport.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using md5test::ExpectDigestedAndUntouched;
using md5test::md5sumText;
using md5test::mtimeNs;
using md5test::runControls;

class Md5RunSafety : public md5test::RunFixture {};

void expectIdle(const FakeWindow& w)
{
    EXPECT_EQ(w.tag, 0);
    EXPECT_EQ(w.cursor, CursorShape::Default);
    for (Control c : runControls)
        EXPECT_TRUE(w.isEnabled(c)) << FakeWindow::controlName(c).toStdString();
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

TEST_F(Md5RunSafety, ScratchFileIsPrivateAndUnderTheTemporaryLocation)
{
    const QString path = work + QStringLiteral("/file");
    ASSERT_TRUE(WriteFile(path, RandomBytes(300, 1)));
    struct Case {
        const char* tmpdir; // nullptr: unset
        QString expectedParent;
    };
    const Case cases[] = {
        {"fixture", tmp},
        {"fixture/", tmp},
        {"", QStringLiteral("/tmp")},
        {nullptr, QStringLiteral("/tmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
        if (!c.tmpdir)
            qunsetenv("TMPDIR");
        else if (std::strcmp(c.tmpdir, "fixture") == 0)
            qputenv("TMPDIR", QFile::encodeName(tmp));
        else if (std::strcmp(c.tmpdir, "fixture/") == 0)
            qputenv("TMPDIR", QFile::encodeName(tmp + '/'));
        else
            qputenv("TMPDIR", c.tmpdir);

        FakeWindow w = windowFor(path);
        QString scratch;
        mode_t fileMode = 0, dirMode = 0;
        MD5FileRun(w, [&](const QString& s) {
            scratch = s;
            fileMode = modeOf(s);
            dirMode = modeOf(QFileInfo(s).path());
        });
        const QFileInfo info(scratch);
        EXPECT_EQ(info.fileName(), QStringLiteral("temp.$$$"));
        EXPECT_EQ(QFileInfo(info.path()).path(), c.expectedParent) << scratch.toStdString();
        EXPECT_TRUE(QFileInfo(info.path()).fileName().startsWith(QStringLiteral("ombrel-")));
        EXPECT_TRUE(S_ISDIR(dirMode));
        EXPECT_EQ(dirMode & 07777, 0700u);
        EXPECT_TRUE(S_ISREG(fileMode));
        EXPECT_EQ(fileMode & 07777, 0600u);
        EXPECT_FALSE(QFileInfo::exists(info.path())) << "the private directory outlived the run";
        EXPECT_EQ(w.key, md5sumText(path));
    }
}

TEST_F(Md5RunSafety, EntryPlantedWhereTheScratchFileMightBeIsLeftAlone)
{
    const QString chosen = work + QStringLiteral("/chosen");
    ASSERT_TRUE(WriteFile(chosen, RandomBytes(5000, 2)));
    const QString victim = work + QStringLiteral("/victim");
    const QByteArray victimData = RandomBytes(777, 3);
    const QString planted = tmp + QStringLiteral("/temp.$$$");
    const QString nowhere = work + QStringLiteral("/created-through-a-link");

    enum Kind { LinkToVictim, DanglingLink, PlainFile };
    for (Kind kind : {LinkToVictim, DanglingLink, PlainFile}) {
        SCOPED_TRACE(int(kind));
        ASSERT_TRUE(WriteFile(victim, victimData));
        QFile::remove(planted);
        QFile::remove(nowhere);
        if (kind == LinkToVictim)
            ASSERT_TRUE(QFile::link(victim, planted));
        else if (kind == DanglingLink)
            ASSERT_TRUE(QFile::link(nowhere, planted));
        else
            ASSERT_TRUE(WriteFile(planted, QByteArrayLiteral("planted")));

        FakeWindow w = windowFor(chosen);
        MD5FileRun(w);

        EXPECT_EQ(w.key, md5sumText(chosen));
        EXPECT_EQ(ReadFile(victim), victimData);
        EXPECT_FALSE(QFileInfo::exists(nowhere));
        EXPECT_EQ(Entries(tmp), QStringList({"temp.$$$"}));
        if (kind == PlainFile)
            EXPECT_EQ(ReadFile(planted), QByteArrayLiteral("planted"));
        else
            EXPECT_EQ(QFileInfo(planted).symLinkTarget(), kind == LinkToVictim ? victim : nowhere);
    }
}

TEST_F(Md5RunSafety, ChosenFileNamedLikeAScratchFileIsOnlyRead)
{
    // A scratch file left by some earlier program, and one in a directory that
    // looks like a run's own.
    const QString leftover = tmp + QStringLiteral("/ombrel-leftover");
    ASSERT_TRUE(QDir().mkdir(leftover));
    const QString cases[] = {tmp + QStringLiteral("/temp.$$$"), leftover + QStringLiteral("/temp.$$$")};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray data = RandomBytes(70000, 4);
        ASSERT_TRUE(WriteFile(path, data));
        FakeWindow w = windowFor(path);
        ExpectDigestedAndUntouched(w, path, data);
    }
    EXPECT_EQ(Entries(tmp), QStringList({"ombrel-leftover", "temp.$$$"}));
}

TEST_F(Md5RunSafety, ReadOnlyFileGetsItsDigest)
{
    // Under /tmp, which nobody can always reach, not under the fixture's
    // directory, whose parents may be closed to them.
    const QString base = md5test::makeTempDir("/tmp/md5run-readonly-XXXXXX");
    ASSERT_FALSE(base.isEmpty());
    struct Cleanup {
        QString dir;
        ~Cleanup() { QDir(dir).removeRecursively(); }
    } cleanup{base};
    const QString path = base + QStringLiteral("/read-only");
    const QString scratchDir = base + QStringLiteral("/tmp");
    ASSERT_TRUE(WriteFile(path, RandomBytes(100000, 5)));
    ASSERT_TRUE(QDir().mkdir(scratchDir));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(scratchDir).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const std::int64_t mtime = mtimeNs(path);

    // What the child reports when the file was writable for it.
    const std::string writable = "writable";
    const std::string report = InChild(Unprivileged(), [&]() -> std::string {
        // Without this the test would pass for a run that opens for writing.
        const int probe = ::open(QFile::encodeName(path).constData(), O_RDWR);
        if (probe >= 0 || errno != EACCES)
            return writable;
        ::setenv("TMPDIR", QFile::encodeName(scratchDir).constData(), 1);
        FakeWindow w;
        w.file = path;
        MD5FileRun(w);
        return (w.key + w.messages.join('\n')).toStdString();
    });

    ASSERT_NE(report, kCouldNotBecomeNobody) << "could not drop to uid/gid 65534";
    ASSERT_NE(report, writable) << "the file was writable for the child: the test proves nothing";
    ASSERT_FALSE(report.starts_with("child died")) << report;
    EXPECT_EQ(QString::fromStdString(report), md5sumText(path));
    EXPECT_EQ(mtimeNs(path), mtime);
    EXPECT_EQ(Entries(scratchDir), QStringList());
}

TEST_F(Md5RunSafety, MissingTemporaryLocationIsAnInputOutputErrorWithTheWindowRestored)
{
    const QString missing = work + QStringLiteral("/missing");
    qputenv("TMPDIR", QFile::encodeName(missing));
    const QString path = work + QStringLiteral("/file");
    ASSERT_TRUE(WriteFile(path, RandomBytes(1000, 6)));

    FakeWindow w = windowFor(path);
    w.key = QStringLiteral("previous digest");
    MD5FileRun(w);

    ASSERT_EQ(w.messages.size(), 1);
    const QString& message = w.messages.front();
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Ошибка ввода-вывода: не удалось создать временную папку «%1/ombrel-").arg(missing)))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("»:\n") + QString::fromLocal8Bit(std::strerror(ENOENT))))
        << message.toStdString();
    expectIdle(w);
    // The report comes first, as after a failed RC4 run, and the window is
    // restored after it; the path stays for another try.
    const QStringList lines = w.lines();
    const auto shown = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("ShowMessage"));
    });
    ASSERT_NE(shown, lines.end());
    EXPECT_TRUE(std::find(shown, lines.end(), QStringLiteral("SetTag 0")) != lines.end());
    EXPECT_TRUE(std::find(shown, lines.end(), QStringLiteral("SetEnabled MD5Button 1")) != lines.end());
    EXPECT_EQ(w.file, path);
    // The previous file's digest is gone, and stays gone after the failure.
    EXPECT_EQ(w.key, QString());
    EXPECT_EQ(w.progressPosition, 0);
}

// The free room where the scratch file goes, in bytes, and the size of its
// blocks.
struct Room {
    std::uint64_t free = 0;
    std::uint64_t block = 0;
};
Room RoomAt(const QString& place)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(place).constData(), &st) != 0)
        return {};
    return {std::uint64_t(st.f_bavail) * st.f_frsize, st.f_frsize};
}

TEST_F(Md5RunSafety, FileThatDoesNotFitTheScratchPlaceIsRefusedBeforeStaging)
{
    if (!IsRoot())
        GTEST_SKIP() << "mounting a small tmpfs as the full disk needs root";
    const QString disk = root + QStringLiteral("/small-disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    const SmallDisk mount(disk, "64k");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount.error());
    qputenv("TMPDIR", QFile::encodeName(disk));
    const Room room = RoomAt(disk);
    ASSERT_EQ(room.free, 64u * 1024);

    struct Case {
        std::int64_t size;
        bool fits;
        const char* needed; // as the refusal says it, in blocks of the disk
    };
    const Case cases[] = {
        {512 * 1024, false, "516 КБ"},
        {64 * 1024, false, "68 КБ"},     // only the padding finds no room
        {64 * 1024 - 9, true, ""},       // the 0x80 byte and the length fill the disk exactly
        {64 * 1024 - 8, false, "68 КБ"}, // one byte more takes another block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = work + QStringLiteral("/file");
        const QByteArray data = RandomBytes(c.size, 7);
        ASSERT_TRUE(WriteFile(path, data));

        FakeWindow w = windowFor(path);
        bool staged = false;
        MD5FileRun(w, [&](const QString&) { staged = true; });

        EXPECT_EQ(Entries(disk), QStringList());
        EXPECT_EQ(ReadFile(path), data);
        expectIdle(w);
        if (c.fits) {
            EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
            EXPECT_EQ(w.key, md5sumText(path));
            continue;
        }
        EXPECT_FALSE(staged);
        // At once: not a block was digested, not a pump went by.
        EXPECT_EQ(w.pumps, 0);
        EXPECT_EQ(w.steps, 0);
        // Sizes as people read them, and where to find more room.
        EXPECT_EQ(
            w.messages,
            QStringList(QStringLiteral("Ошибка ввода-вывода: не удалось разместить временный файл в "
                                       "папке «%1»:\nнужно %2, свободно 64 КБ. Папку для временного файла "
                                       "задаёт переменная окружения TMPDIR: укажите в ней папку, где места "
                                       "больше.")
                            .arg(disk, QString::fromUtf8(c.needed))));
        EXPECT_EQ(w.file, path);
        EXPECT_EQ(w.key, QString());
        EXPECT_EQ(w.progressPosition, 0);
    }
}

// The room an ordinary user may fill is what counts, not the blocks the file
// system keeps back for root: on an ext4 disk with half its blocks reserved, a
// file that fits only in the reserve is refused at once to a user, with the
// room the user has, rather than failing half way through staging.
TEST_F(Md5RunSafety, TheRoomIsWhatAnOrdinaryUserMayFill)
{
    if (!IsRoot())
        GTEST_SKIP() << "mounting a disk image needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), {"/usr/sbin", "/sbin"}).isEmpty())
        GTEST_SKIP() << "no mkfs.ext4";
    // Where the user may reach them.
    QTemporaryDir files(QStringLiteral("/tmp/ombrel-room-XXXXXX"));
    ASSERT_EQ(::chmod(QFile::encodeName(files.path()).constData(), 0755), 0);
    const QString image = root + QStringLiteral("/reserved.img");
    const QString disk = files.filePath(QStringLiteral("reserved"));
    ASSERT_TRUE(QDir().mkdir(disk));
    QFile(image).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile(image).resize(8 * 1024 * 1024));
    ASSERT_EQ(QProcess::execute(QStringLiteral("/sbin/mkfs.ext4"), {"-q", "-F", "-m", "50", image}), 0);
    if (QProcess::execute(QStringLiteral("mount"), {"-o", "loop", image, disk}) != 0)
        GTEST_SKIP() << "no loop device to mount the image on";
    struct Unmount {
        QString disk;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {disk}); }
    } unmount{disk};
    ASSERT_EQ(::chmod(QFile::encodeName(disk).constData(), 01777), 0);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(QFile::encodeName(disk).constData(), &st), 0);
    const std::uint64_t users = std::uint64_t(st.f_bavail) * st.f_frsize;
    ASSERT_GT(std::uint64_t(st.f_bfree) * st.f_frsize, users + 64 * 1024) << "no reserve for root";

    // More than the user may fill, less than the disk has free.
    const QString path = files.filePath(QStringLiteral("file"));
    ASSERT_TRUE(WriteFile(path, RandomBytes(static_cast<qsizetype>(users + 16 * 1024), 9), 0644));
    const std::string told = InChildAs({54321, 54321, {}}, [&] {
        ::setenv("TMPDIR", QFile::encodeName(disk).constData(), 1);
        ::setenv("XDG_STATE_HOME", QFile::encodeName(disk + QStringLiteral("/no-state")).constData(), 1);
        FakeWindow w = windowFor(path);
        MD5FileRun(w);
        return w.messages.join(u'|').toStdString();
    });
    // Refused before staging (the scratch folder takes a block of its own).
    EXPECT_NE(told.find("не удалось разместить временный файл"), std::string::npos) << told;
    EXPECT_EQ(Entries(disk).filter(QStringLiteral("ombrel")), QStringList());
}

// Writes to path until the disk is full.
void FillUp(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const QByteArray chunk(4096, 'f');
    while (fd >= 0 && ::write(fd, chunk.constData(), std::size_t(chunk.size())) > 0) {
    }
    ::close(fd);
}

// The room was there when the run looked, and the run reserved it; then the
// file grows while it is read, and another program takes the rest of the
// disk. The writes past the reservation report the full disk, on the run's
// own thread for a small file and on the writing thread for a large one.
TEST_F(Md5RunSafety, DiskThatFillsUpWhileStagingFailsCleanly)
{
    if (!IsRoot())
        GTEST_SKIP() << "mounting a small tmpfs as the full disk needs root";
    const QString disk = root + QStringLiteral("/small-disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    const SmallDisk mount(disk, "8m");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount.error());
    qputenv("TMPDIR", QFile::encodeName(disk));
    const QString filler = disk + QStringLiteral("/filler");

    for (std::int64_t size : {std::int64_t(300 * 1024), std::int64_t(3 * 1024 * 1024 + 5)}) {
        SCOPED_TRACE(size);
        const QString path = work + QStringLiteral("/file");
        const QByteArray data = RandomBytes(size, 7);
        ASSERT_TRUE(WriteFile(path, data));
        const QByteArray more = RandomBytes(1024 * 1024, 8);

        FakeWindow w = windowFor(path);
        w.onPump = [&](FakeWindow& fw) {
            // The first pump comes once the scratch file is made.
            if (fw.pumps != 1)
                return;
            FillUp(filler);
            QFile grown(path);
            ASSERT_TRUE(grown.open(QIODevice::Append));
            ASSERT_EQ(grown.write(more), more.size());
        };
        bool staged = false;
        MD5FileRun(w, [&](const QString&) { staged = true; });

        EXPECT_FALSE(staged);
        ASSERT_EQ(w.messages.size(), 1);
        const QString& message = w.messages.front();
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Ошибка ввода-вывода: не удалось записать файл «%1/ombrel-").arg(disk)))
            << message.toStdString();
        EXPECT_TRUE(
            message.endsWith(QStringLiteral("/temp.$$$»:\n") + QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << message.toStdString();
        expectIdle(w);
        EXPECT_EQ(w.file, path);
        EXPECT_EQ(w.key, QString());
        EXPECT_EQ(w.progressPosition, 0);
        EXPECT_EQ(Entries(disk), QStringList({"filler"}));
        EXPECT_EQ(ReadFile(path), data + more);
        ASSERT_TRUE(QFile::remove(filler));
    }
}

TEST_F(Md5RunSafety, ClosingTheWindowStopsTheRunAtOnceAndCleansUp)
{
    const QString path = work + QStringLiteral("/file");
    const QByteArray data = RandomBytes(md5test::beyondStagingLead(), 8);
    ASSERT_TRUE(WriteFile(path, data));
    const std::int64_t blocks = data.size() / 64;
    // The first pump follows the scratch file's creation; the next ones come
    // while it is staged, and during the digest. The staging runs only so far
    // ahead of the digest that the scratch file is still there for the first
    // of these; once it is whole it is removed while the digest goes on, so
    // a close in the last blocks may find it gone already: whether it does
    // depends on how the staging thread was scheduled (and on the pumps made
    // while the digest waited for it), so that row asks only for the cleanup.
    constexpr qsizetype kEither = -1;
    struct Case {
        std::int64_t closeAt;
        qsizetype scratchAtClose;
    };
    for (const Case c : {Case{1, 1}, {2, 1}, {3, 1}, {7, 1}, {100, 1}, {16000, 1}, {blocks - 100, kEither}}) {
        SCOPED_TRACE(c.closeAt);
        FakeWindow w = windowFor(path);
        QStringList scratchAtClose;
        w.onPump = [&](FakeWindow& fw) {
            if (fw.pumps == c.closeAt) {
                fw.closing = true;
                scratchAtClose = Entries(tmp);
            }
        };
        MD5FileRun(w);

        EXPECT_EQ(w.pumps, c.closeAt);
        if (c.scratchAtClose != kEither) {
            EXPECT_EQ(scratchAtClose.size(), c.scratchAtClose) << scratchAtClose.join(' ').toStdString();
        }
        EXPECT_EQ(Entries(tmp), QStringList());
        EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
        EXPECT_EQ(w.key, QString());
        expectIdle(w);
        EXPECT_EQ(ReadFile(path), data);
    }
}

} // namespace
