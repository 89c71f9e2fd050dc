// What a killed run leaves beside a file, its hidden temporary file, is found
// through the record the run made of it in the state folder, and removed by
// the next run of any kind; nothing else is: not a temporary file a live run
// still holds, not one that was replaced or given another name meanwhile, and
// never a file that only looks like one, since no folder is searched.
#include "BackupCopy.h"
#include "LockHolder.h"
#include "Md5Run.h"
#include "NewFile.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"
#include "RecordedTemporaries.h"
#include "TemporaryRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rc4test;

namespace {

// Runs with a state folder of the test's own, to look into.
class Leftovers : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        ASSERT_TRUE(state_.isValid());
        ::setenv("XDG_STATE_HOME", QFile::encodeName(state_.path()).constData(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    // The records that stand.
    QStringList records() const { return Entries(recordsFolder()); }
    QString recordsFolder() const { return state_.path() + QStringLiteral("/ombrel/temporaries"); }

private:
    QTemporaryDir state_;
    std::optional<std::string> saved_ = [] {
        const char* v = std::getenv("XDG_STATE_HOME");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
};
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

// One run of either kind, on a file of its own: what it finds first of what
// killed runs left does not depend on the file it is for.
enum class Next { Rc4, Md5 };

void RunNext(Next kind, const QString& file)
{
    if (kind == Next::Rc4) {
        ASSERT_TRUE(WriteFile(file, "another file"_b));
        ExpectEncrypted(file, "another file"_b, false);
    } else {
        ASSERT_TRUE(WriteFile(file, "another file"_b));
        FakeWindow window;
        window.file = file;
        MD5FileRun(window);
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'|').toStdString();
    }
    ASSERT_TRUE(QFile::remove(file));
}

// Names of the temporary files' pattern that no run recorded stay, whatever
// they hold and whoever runs next: the run has no reason to think them its own.
TEST_F(Leftovers, FilesThatOnlyLookLikeTemporaryFilesAreNeverRemoved)
{
    const QByteArray plain = RandomBytes(3 * 1024 + 5, 53);
    const QString longFile = QString(230, QLatin1Char('n')) + QStringLiteral(".txt");
    const QStringList lookalikes = {
        QStringLiteral(".a.txt.ombrel-Ab3dZ9"), QStringLiteral(".a.txt.ombrel-000000"),
        QStringLiteral(".a.txt.bak.ombrel-qwErty"),
        QStringLiteral(".") + longFile.left(200) + QStringLiteral(".ombrel-zzzzzz")};
    for (const QString& name : lookalikes)
        ASSERT_TRUE(WriteFile(pathOf(name), "the user's own"_b, 0600));
    const QString path = pathOf(QStringLiteral("a.txt"));
    ASSERT_TRUE(WriteFile(path, plain));
    ASSERT_TRUE(WriteFile(pathOf(longFile), plain));

    ExpectEncrypted(path, plain, true);
    ExpectEncrypted(pathOf(longFile), plain, false);
    ASSERT_NO_FATAL_FAILURE(RunNext(Next::Md5, pathOf(QStringLiteral("other.txt"))));

    EXPECT_EQ(
        Sorted(Entries(dir())),
        Sorted(lookalikes + QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.bak"), longFile}));
    for (const QString& name : lookalikes)
        EXPECT_TRUE(ReadFile(pathOf(name)) == "the user's own"_b) << name.toStdString();
    EXPECT_EQ(records(), QStringList());
}

// What a run killed with its temporary file named leaves: the file, and the
// record of it, with no lock on either. A child that ends without a word
// leaves them so, as a kill would. inodeNoted false: killed after the file was
// made under its name, before the record had its inode.
void LeaveKilledRunsTemporary(const QString& temporary, const QByteArray& bytes, bool inodeNoted)
{
    const std::string left = InChild(As::Self, [&]() -> std::string {
        const QByteArray native = QFile::encodeName(temporary);
        if (!inodeNoted) {
            new TemporaryRecord(native, -1, temporary); // never removed: the run was killed
            return WriteFile(temporary, bytes, 0600) ? "" : "cannot write the temporary file";
        }
        if (!WriteFile(temporary, bytes, 0600))
            return "cannot write the temporary file";
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::strerror(errno);
        new TemporaryRecord(native, fd, temporary);
        return "";
    });
    ASSERT_EQ(left, "");
}

TEST_F(Leftovers, RecordedTemporaryFileOfAKilledRunIsRemovedByTheNextRunOfAnyKind)
{
    const QString temporary = pathOf(QStringLiteral(".a.txt.ombrel-Ab3dZ9"));
    const QString elsewhere = pathOf(QStringLiteral("elsewhere"));
    struct Row {
        const char* name;
        std::function<std::string()> meanwhile; // an empty text, or why it cannot be done here
        bool removed;
        bool inodeNoted = true;
        QByteArray bytes = "the plain text a decryption left"_b;
        QStringList others = {}; // what else stands in the folder afterwards
    };
    const auto none = [] { return std::string(); };
    const Row rows[] = {
        {.name = "left as it was", .meanwhile = none, .removed = true},
        {.name = "killed before the record had its inode, nothing written yet",
         .meanwhile = none,
         .removed = true,
         .inodeNoted = false,
         .bytes = {}},
        {.name = "killed before the record had its inode, but the file holds bytes",
         .meanwhile = none,
         .removed = false,
         .inodeNoted = false},
        {.name = "replaced by another file of the user's",
         .meanwhile = [&]() -> std::string {
             if (!QFile::remove(temporary) || !WriteFile(temporary, "the user's own"_b, 0600))
                 return "cannot replace it";
             return "";
         },
         .removed = false},
        {.name = "given a second name",
         .meanwhile = [&]() -> std::string {
             return ::link(QFile::encodeName(temporary).constData(),
                           QFile::encodeName(elsewhere).constData()) == 0
                        ? ""
                        : std::strerror(errno);
         },
         .removed = false,
         .others = {QStringLiteral("elsewhere")}},
        {.name = "given to another user",
         .meanwhile = [&]() -> std::string {
             if (!IsRoot())
                 return "needs root to give the file to another user";
             return ::chown(QFile::encodeName(temporary).constData(), 4343, 4343) == 0 ? ""
                                                                                       : std::strerror(errno);
         },
         .removed = false},
        {.name = "replaced by a symbolic link to a file of the user's",
         .meanwhile = [&]() -> std::string {
             if (!QFile::remove(temporary) || !WriteFile(elsewhere, "the user's own"_b, 0600) ||
                 ::symlink("elsewhere", QFile::encodeName(temporary).constData()) != 0)
                 return "cannot plant the link";
             return "";
         },
         .removed = false,
         .others = {QStringLiteral("elsewhere")}},
        {.name = "gone",
         .meanwhile = [&] { return QFile::remove(temporary) ? "" : "cannot remove it"; },
         .removed = true},
    };
    for (const Next next : {Next::Rc4, Next::Md5})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (next == Next::Rc4 ? ", then RC4" : ", then MD5"));
            for (const QString& name : Entries(dir()))
                ASSERT_TRUE(QFile::remove(pathOf(name)));
            ASSERT_NO_FATAL_FAILURE(LeaveKilledRunsTemporary(temporary, row.bytes, row.inodeNoted));
            ASSERT_EQ(records().size(), 1);
            const std::string unavailable = row.meanwhile();
            if (!unavailable.empty()) {
                std::printf("[ skipped case ] %s: %s\n", row.name, unavailable.c_str());
                RemoveRecordedTemporaries();
                continue;
            }
            const struct stat before = Lstat(temporary);

            ASSERT_NO_FATAL_FAILURE(RunNext(next, pathOf(QStringLiteral("other.txt"))));

            QStringList expected = row.others;
            if (!row.removed && before.st_mode != 0)
                expected << QStringLiteral(".a.txt.ombrel-Ab3dZ9");
            EXPECT_EQ(Sorted(Entries(dir())), Sorted(expected));
            if (!row.removed) {
                EXPECT_TRUE(SameEntry(Lstat(temporary), before)) << "what stands at the name was changed";
            }
            EXPECT_EQ(records(), QStringList()) << "the record stays";
        }
}

// A record names what it may remove, and only while it is whole: a file of a
// temporary file's name pattern, in the recorded folder, of the recorded
// identity. A record is only ever appended to, each line with its checksum, so
// that a line a kill cut short (and a later run ended, to add its own) is
// never read as whole. Records of earlier versions, without checksums, are
// still read, but remove only what they name by a full identity.
TEST_F(Leftovers, ARecordRemovesOnlyATemporaryFileItNamesWhole)
{
    const QString temporary = pathOf(QStringLiteral(".a.txt.ombrel-Ab3dZ9"));
    const QString victim = pathOf(QStringLiteral("victim.txt"));
    const auto recordPath = [this] {
        const QStringList names = records();
        return names.size() == 1 ? recordsFolder() + QLatin1Char('/') + names.front() : QString();
    };
    // A record of the named file as this version makes it, by the file's
    // identity; the child ends as a killed run, leaving it.
    const auto recordOf = [](const QString& named) {
        return InChild(As::Self, [&]() -> std::string {
            const QByteArray native = QFile::encodeName(named);
            const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::strerror(errno);
            new TemporaryRecord(native, fd, named); // never removed: the run was killed
            return "";
        });
    };
    // A record as earlier versions wrote them: lines without checksums.
    const auto uncheckedRecordOf = [&](const QString& named, bool withIdentity) -> std::string {
        struct statx st {};
        if (::statx(AT_FDCWD, QFile::encodeName(named).constData(), AT_SYMLINK_NOFOLLOW,
                    STATX_INO | STATX_UID | STATX_BTIME, &st) != 0)
            return std::strerror(errno);
        QByteArray text = "ombrel temporary file\nfolder " + QFile::encodeName(dir()).toHex() + "\nname " +
                          QFile::encodeName(QFileInfo(named).fileName()).toHex() + '\n';
        if (withIdentity) {
            text += "file " + QByteArray::number(makedev(st.stx_dev_major, st.stx_dev_minor)) + ' ' +
                    QByteArray::number(static_cast<qulonglong>(st.stx_ino)) + ' ' +
                    QByteArray::number(st.stx_uid);
            if ((st.stx_mask & STATX_BTIME) != 0)
                text += ' ' + QByteArray::number(static_cast<qlonglong>(st.stx_btime.tv_sec)) + ' ' +
                        QByteArray::number(st.stx_btime.tv_nsec);
            text += '\n';
        }
        if (!QDir().mkpath(recordsFolder()) ||
            !WriteFile(recordsFolder() + QStringLiteral("/temporary-0ld0ne"), text, 0600))
            return "cannot write the record";
        return "";
    };
    struct Row {
        const char* name;
        QString named;
        std::function<std::string()> record;
        bool removed;
        QByteArray bytes = "the plain text a decryption left"_b;
    };
    const Row rows[] = {
        {"a file of no temporary file's name, by its identity", victim, [&] { return recordOf(victim); },
         false},
        {"the last line cut short by a kill, and ended by a run that read the record", temporary,
         [&]() -> std::string {
             if (const std::string made = recordOf(temporary); !made.empty())
                 return made;
             // The file's identity noted again, cut short after its owner.
             QByteArray text = ReadFile(recordPath());
             const qsizetype line = text.lastIndexOf("\nfile ") + 1;
             const QList<QByteArray> fields = text.mid(line).split(' ');
             if (line == 0 || fields.size() < 4)
                 return "no identity in the record";
             text += fields.mid(0, 4).join(' ') + '\n';
             return WriteFile(recordPath(), text, 0600) ? "" : "cannot cut the record";
         },
         true},
        {"an earlier version's record, by the file's identity", temporary,
         [&] { return uncheckedRecordOf(temporary, true); }, true},
        // An empty file at the name would be taken, were the record as this
        // version writes them; from an earlier version, nothing is taken that
        // a cut-short line could have named.
        {"an earlier version's record, without the file's identity", temporary,
         [&] { return uncheckedRecordOf(temporary, false); }, false, QByteArray()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : Entries(dir()))
            ASSERT_TRUE(QFile::remove(pathOf(name)));
        ASSERT_TRUE(WriteFile(row.named, row.bytes, 0600));
        ASSERT_EQ(row.record(), "");
        ASSERT_EQ(records().size(), 1);

        ASSERT_NO_FATAL_FAILURE(RunNext(Next::Md5, pathOf(QStringLiteral("other.txt"))));

        EXPECT_EQ(QFileInfo::exists(row.named), !row.removed);
        if (!row.removed) {
            EXPECT_TRUE(ReadFile(row.named) == row.bytes);
        }
        EXPECT_EQ(records(), QStringList()) << "the record stays";
    }
}

// A run that makes the file's own inode its backup links it at a hidden name
// beside the .bak, renames that over the .bak, and only then renames the new
// content over the file. Killed anywhere in between, it leaves the record of
// the hidden name and the backup; the next run of any kind takes away a second
// name of the file and gives a .bak still one with the file a copy of its
// own, and removes nothing that is the only name of the file's bytes.
TEST_F(Leftovers, BackupLinkedByAKilledRunIsUndoneWithoutLosingAByte)
{
    const QString file = pathOf(QStringLiteral("a.txt"));
    const QString backup = BackupPath(file);
    const QString hidden = pathOf(QStringLiteral(".a.txt.bak.ombrel-Qw3rTy"));
    const QByteArray plain = RandomBytes(5000, 61);
    const QByteArray older = "the backup of an earlier version"_b;
    const auto link = [](const QString& from, const QString& to) {
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    struct Row {
        const char* name;
        std::function<bool()> killedAfter; // what the killed run did, beyond the record
        QStringList left;                  // what stands in the folder afterwards
        bool backupIsOlder;                // else the plain file's, a file of its own
    };
    const Row rows[] = {
        {"the hidden link made",
         [&] { return link(file, hidden); },
         {QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")},
         true},
        {"the hidden link renamed over the .bak",
         [&] {
             return link(file, hidden) && ::rename(QFile::encodeName(hidden).constData(),
                                                   QFile::encodeName(backup).constData()) == 0;
         },
         {QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")},
         false},
        {"the new content renamed over the file, the record not yet removed",
         [&] {
             return link(file, hidden) &&
                    ::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(backup).constData()) ==
                        0 &&
                    QFile::remove(file) && WriteFile(file, "the new content"_b, 0640);
         },
         {QStringLiteral("a.txt"), QStringLiteral("a.txt.bak")},
         false},
        // The user removed the file after the kill: the hidden name holds its
        // only bytes now, and stays.
        {"the hidden link made, the file then removed",
         [&] { return link(file, hidden) && QFile::remove(file); },
         {QStringLiteral(".a.txt.bak.ombrel-Qw3rTy"), QStringLiteral("a.txt.bak")},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : Entries(dir()))
            ASSERT_TRUE(QFile::remove(pathOf(name)));
        ASSERT_TRUE(WriteFile(file, plain, 0640));
        ASSERT_TRUE(WriteFile(backup, older, 0600));
        const struct stat original = Lstat(file);
        const std::string killed = InChild(As::Self, [&]() -> std::string {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::strerror(errno);
            // Never removed: the run was killed.
            new TemporaryRecord(QFile::encodeName(hidden), fd, backup, "a.txt.bak");
            return row.killedAfter() ? "" : std::strerror(errno);
        });
        ASSERT_EQ(killed, "");
        ASSERT_EQ(records().size(), 1);

        ASSERT_NO_FATAL_FAILURE(RunNext(Next::Md5, pathOf(QStringLiteral("other.txt"))));

        EXPECT_EQ(Sorted(Entries(dir())), Sorted(row.left));
        EXPECT_EQ(records(), QStringList()) << "the record stays";
        const struct stat now = Lstat(backup);
        if (row.backupIsOlder) {
            EXPECT_TRUE(ReadFile(backup) == older);
        } else {
            EXPECT_TRUE(ReadFile(backup) == plain);
            EXPECT_EQ(now.st_nlink, 1u) << "the backup is still one with the file";
            EXPECT_EQ(now.st_mode & 07777, 0640u);
            EXPECT_EQ(now.st_mtim.tv_sec, original.st_mtim.tv_sec);
            EXPECT_EQ(now.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
        }
        if (QFile::exists(file)) {
            EXPECT_EQ(Lstat(file).st_nlink, 1u);
        }
        if (row.left.contains(QStringLiteral(".a.txt.bak.ombrel-Qw3rTy"))) {
            EXPECT_TRUE(ReadFile(hidden) == plain);
        }
    }
}

// The record's lock tells a live run from a dead one: its temporary file and
// its record stay while it lives, and go with the first run after it ends.
TEST_F(Leftovers, TemporaryFileOfALiveRunIsKeptUntilItsRunIsGone)
{
    const QString temporary = pathOf(QStringLiteral(".a.txt.ombrel-L1veRn"));
    const QByteArray native = QFile::encodeName(temporary);
    ASSERT_TRUE(WriteFile(temporary, "a live run is still writing this"_b, 0600));
    int go[2];
    int ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        // Held open by a live run: the record, and the file's own lock.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        TemporaryRecord record(native, fd, temporary);
        char c = 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0); // killed: neither the file nor its record is removed
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    ASSERT_NO_FATAL_FAILURE(RunNext(Next::Rc4, pathOf(QStringLiteral("other.txt"))));
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral(".a.txt.ombrel-L1veRn")});
    EXPECT_EQ(records().size(), 1);

    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    for (const int fd : {go[0], go[1], ready[0], ready[1]})
        ::close(fd);
    ASSERT_NO_FATAL_FAILURE(RunNext(Next::Md5, pathOf(QStringLiteral("other.txt"))));
    EXPECT_EQ(Entries(dir()), QStringList());
    EXPECT_EQ(records(), QStringList());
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
