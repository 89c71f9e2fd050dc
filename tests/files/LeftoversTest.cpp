// What a killed run leaves beside a file, its hidden temporary file, is
// removed by the next run on that file, and nothing else is: not a temporary
// file a live run still holds, not a name that only looks like one, not a
// link, a directory or someone else's file.
#include "BackupCopy.h"
#include "LockHolder.h"
#include "NewFile.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

using Leftovers = RunTest;

// Runs RC4 on path; the run must succeed and leave the file encrypted.
void ExpectEncrypted(const QString& path, const QByteArray& plain, bool backup)
{
    FakeWindow window = WindowFor(path, QStringLiteral("key"), backup);
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'|').toStdString();
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
    if (backup) {
        EXPECT_TRUE(ReadFile(BackupPath(path)) == plain);
    }
}

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

// The descriptors open on regular files of the device, other than the file.
std::vector<int> OpenOn(const struct stat& file)
{
    std::vector<int> found;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.st_dev &&
            st.st_ino != file.st_ino)
            found.push_back(fd);
    }
    return found;
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
           a.st_size == b.st_size && a.st_nlink == b.st_nlink;
}

TEST_F(Leftovers, OnlyAStaleTemporaryFileOfThisFileIsRemoved)
{
    const QByteArray plain = RandomBytes(3 * 1024 + 5, 53);
    // Longer than the part of a name a temporary file's name keeps.
    const QString longFile = QString(230, QLatin1Char('n')) + QStringLiteral(".txt");
    const auto regular = [](const QString& path) {
        return WriteFile(path, "left by a killed run"_b, 0600) ? "" : std::string("cannot write");
    };
    const auto elsewhere = [this] { return pathOf(QStringLiteral("elsewhere")); };
    struct Row {
        const char* name;
        QString file = QStringLiteral("a.txt"); // the file the run is on
        bool backup = false;
        QString planted;
        std::function<std::string(const QString& planted)> plant; // an empty text, or why not here
        bool removed = false;
        QStringList others = {}; // what else the planting made beside the file
    };
    const Row rows[] = {
        {.name = "a stale temporary file",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant = regular,
         .removed = true},
        {.name = "a stale temporary file, with a backup",
         .backup = true,
         .planted = QStringLiteral(".a.txt.ombrel-000000"),
         .plant = regular,
         .removed = true},
        {.name = "a stale temporary file of the backup",
         .backup = true,
         .planted = QStringLiteral(".a.txt.bak.ombrel-qwErty"),
         .plant = regular,
         .removed = true},
        {.name = "a stale temporary file of a long name",
         .file = longFile,
         .planted = QStringLiteral(".") + longFile.left(200) + QStringLiteral(".ombrel-zzzzzz"),
         .plant = regular,
         .removed = true},
        {.name = "the backup's, when no backup is made",
         .planted = QStringLiteral(".a.txt.bak.ombrel-qwErty"),
         .plant = regular},
        {.name = "another file's", .planted = QStringLiteral(".b.txt.ombrel-Ab3dZ9"), .plant = regular},
        {.name = "five letters", .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ"), .plant = regular},
        {.name = "seven letters", .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9x"), .plant = regular},
        {.name = "a letter mkostemp never gives",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3d_9"),
         .plant = regular},
        {.name = "not hidden", .planted = QStringLiteral("a.txt.ombrel-Ab3dZ9"), .plant = regular},
        {.name = "another word", .planted = QStringLiteral(".a.txt.Ombrel-Ab3dZ9"), .plant = regular},
        {.name = "the whole name of a long one",
         .file = longFile,
         .planted = QStringLiteral(".") + longFile + QStringLiteral(".ombrel-zzzzzz"),
         .plant = regular},
        {.name = "a symbolic link to a file of ours",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant = [&](const QString& planted) -> std::string {
             if (!WriteFile(elsewhere(), "ours, and no leftover"_b, 0600) ||
                 ::symlink(QFile::encodeName(elsewhere()).constData(),
                           QFile::encodeName(planted).constData()) != 0)
                 return std::strerror(errno);
             return "";
         },
         .others = {QStringLiteral("elsewhere")}},
        {.name = "a directory",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant =
             [](const QString& planted) {
                 return ::mkdir(QFile::encodeName(planted).constData(), 0700) == 0 ? ""
                                                                                   : std::strerror(errno);
             }},
        {.name = "a FIFO",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant =
             [](const QString& planted) {
                 return ::mkfifo(QFile::encodeName(planted).constData(), 0600) == 0 ? ""
                                                                                    : std::strerror(errno);
             }},
        {.name = "one with a second name",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant = [&](const QString& planted) -> std::string {
             if (!WriteFile(planted, "kept under two names"_b, 0600) ||
                 ::link(QFile::encodeName(planted).constData(), QFile::encodeName(elsewhere()).constData()) !=
                     0)
                 return std::strerror(errno);
             return "";
         },
         .others = {QStringLiteral("elsewhere")}},
        {.name = "someone else's",
         .planted = QStringLiteral(".a.txt.ombrel-Ab3dZ9"),
         .plant = [](const QString& planted) -> std::string {
             if (!IsRoot())
                 return "needs root to give the file to another user";
             if (!WriteFile(planted, "another user's"_b, 0600) ||
                 ::chown(QFile::encodeName(planted).constData(), 4343, 4343) != 0)
                 return std::strerror(errno);
             return "";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : Entries(dir()))
            ASSERT_TRUE(QFile::remove(pathOf(name)) || QDir(pathOf(name)).removeRecursively());
        const QString path = pathOf(row.file);
        ASSERT_TRUE(WriteFile(path, plain));
        const QString planted = pathOf(row.planted);
        const std::string unavailable = row.plant(planted);
        if (!unavailable.empty()) {
            std::printf("[ skipped case ] %s: %s\n", row.name, unavailable.c_str());
            continue;
        }
        const struct stat before = Lstat(planted);
        const struct stat otherBefore = Lstat(elsewhere());
        ASSERT_NE(before.st_mode, 0u);

        ExpectEncrypted(path, plain, row.backup);

        QStringList expected = QStringList{row.file} + row.others;
        if (row.backup)
            expected << row.file + QStringLiteral(".bak");
        if (!row.removed)
            expected << row.planted;
        EXPECT_EQ(Sorted(Entries(dir())), Sorted(expected));
        if (!row.removed) {
            EXPECT_TRUE(SameEntry(Lstat(planted), before)) << "what stands at the name was changed";
        }
        if (!row.others.isEmpty()) {
            EXPECT_TRUE(SameEntry(Lstat(elsewhere()), otherBefore)) << "the file beside it was changed";
        }
    }
}

// The lock alone tells a live run's temporary file from a dead one's: kept
// while its holder lives, removed by the first run after it was killed.
TEST_F(Leftovers, TemporaryFileOfALiveRunIsKeptUntilItsRunIsGone)
{
    const QByteArray plain = RandomBytes(1000, 59);
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString held = pathOf(QStringLiteral(".a.txt.ombrel-L1veRn"));
    const QByteArray heldBytes = "a live run is still writing this"_b;
    ASSERT_TRUE(WriteFile(path, plain));
    ASSERT_TRUE(WriteFile(held, heldBytes, 0600));
    // Held as a live run holds it: flock on a file description of its own.
    LockHolder holder(held, LockHolder::Flock);
    ASSERT_TRUE(holder.held());

    ExpectEncrypted(path, plain, false);
    EXPECT_EQ(Sorted(Entries(dir())),
              Sorted(QStringList{QStringLiteral(".a.txt.ombrel-L1veRn"), QStringLiteral("a.txt")}));
    EXPECT_TRUE(ReadFile(held) == heldBytes);

    holder.release(); // as killing the run lets go of its lock
    ASSERT_TRUE(WriteFile(path, plain));
    ExpectEncrypted(path, plain, false);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("a.txt")});
}

// The new file is locked from before it has a name until it is closed, so
// that another run never takes it for a leftover.
TEST_F(Leftovers, NewFileIsLockedUntilClosed)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QByteArray native = QFile::encodeName(path);
    ASSERT_TRUE(WriteFile(path, "old"_b));
    const int like = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(like, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(like, &status), 0);
    const std::vector<int> before = OpenOn(status);
    const auto lockable = [](const QByteArray& through) {
        const int fd = ::open(through.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string("cannot open: ") + std::strerror(errno);
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int error = errno;
        ::close(fd);
        return taken                  ? std::string("free")
               : error == EWOULDBLOCK ? std::string("held")
                                      : std::strerror(error);
    };
    {
        const QByteArray bytes = "new"_b;
        NewFile file(native, ProtectionsOf{like, status, native},
                     reinterpret_cast<const std::uint8_t*>(bytes.constData()), 3, path);
        std::vector<int> opened = OpenOn(status);
        std::erase_if(opened,
                      [&](int fd) { return std::find(before.begin(), before.end(), fd) != before.end(); });
        ASSERT_EQ(opened.size(), 1u);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(opened.front());
        EXPECT_EQ(lockable(self), "held") << "the new file is not locked before it has a name";
        file.put();
        EXPECT_EQ(lockable(native), "held") << "the lock was let go before the file was closed";
        file.close();
    }
    EXPECT_EQ(lockable(native), "free");
    EXPECT_TRUE(ReadFile(path) == "new"_b);
    ::close(like);
}

} // namespace
