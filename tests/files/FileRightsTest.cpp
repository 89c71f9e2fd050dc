// What the RC4 run leaves of the file's rights: a user who may not write the
// file or its directory is refused and the file stays whole; a rewritten file
// and its backup keep exactly its owner, group, permissions, ACL and extended
// attributes; links stay links, and the backup lies beside the file a link
// leads to. (Where the rename cannot keep them, the file is rewritten in
// place: InPlaceTest.) The cases about permissions run as nobody or as users
// made up by number, whom the bits bind.
#include "BackupCopy.h"
#include "Protections.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

void Chown(const QString& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << std::strerror(errno);
}

// A file of nobody's in a new directory of nobody's, for a child that runs as
// nobody; group is the file's group.
void MakeNobodysFile(const QString& path, const QByteArray& bytes, mode_t directoryMode, mode_t mode,
                     gid_t group = kNogroup)
{
    const QString directory = QFileInfo(path).path();
    ASSERT_EQ(::mkdir(QFile::encodeName(directory).constData(), directoryMode), 0) << std::strerror(errno);
    Chown(directory, kNobody, kNogroup);
    ASSERT_TRUE(WriteFile(path, bytes, mode));
    Chown(path, kNobody, group);
}

using FileRights = RunTest;

// As root, the attempt runs as nobody on root's file; as anyone else, on the
// user's own file made read-only, once the system is seen to refuse writing.
TEST_F(FileRights, FileTheUserMayNotWriteIsRefusedUnchanged)
{
    const bool root = IsRoot();
    const QString path = pathOf(QStringLiteral("root's.txt"));
    const QByteArray plain = "only root may change this"_b;
    ASSERT_TRUE(WriteFile(path, plain, root ? 0644 : 0444));
    if (!root) {
        const int probe = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        ASSERT_LT(probe, 0) << "a read-only file opened for writing";
    }

    const std::string outcome = InChild(Unprivileged(), [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        return Outcome(window);
    });
    ExpectIoFailure(outcome, {}, path, Reason(EACCES), QStringLiteral("key"));
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("root's.txt")});
}

TEST_F(FileRights, OrdinaryUserEncryptsAndDecryptsOwnFile)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString home = pathOf(QStringLiteral("home"));
    const QString path = home + QStringLiteral("/mine.txt");
    const QByteArray plain = RandomBytes(3000, 17);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0700, 0640));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow encrypt = WindowFor(path, QStringLiteral("ключ"), true);
        RC4FileRun(encrypt);
        if (!encrypt.messages.isEmpty())
            return encrypt.messages.join('\n').toStdString();
        if (ReadFile(path) != ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain))
            return std::string("not encrypted as expected");
        FakeWindow decrypt = WindowFor(path, QStringLiteral("ключ"));
        RC4FileRun(decrypt);
        return decrypt.messages.join('\n').toStdString();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Lstat(path).st_mode & 07777, 0640u);
    EXPECT_EQ(Lstat(path).st_uid, kNobody);
    EXPECT_EQ(Lstat(BackupPath(path)).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(home), (QStringList{QStringLiteral("mine.txt"), QStringLiteral("mine.txt.bak")}));
}

constexpr uid_t kAlice = 4242;
constexpr uid_t kBob = 4343;
constexpr uid_t kCarol = 4444;
constexpr gid_t kAliceGroup = 4242;
constexpr gid_t kStaff = 4300; // bob's group; alice's only where a case says so
constexpr gid_t kBobGroup = 4343;
constexpr gid_t kCarolGroup = 4444;

struct ProtectionCase {
    const char* name;
    uid_t owner = kAlice;
    gid_t group;
    mode_t mode;
    std::vector<gid_t> aliceGroups = {};   // besides her own
    const char* acl = nullptr;             // the file's, or null
    const char* laterDefaultAcl = nullptr; // put on the folder after the file was made, or null
    bool attributes = false;               // user attributes on the file
};

// Alice encrypts, with a backup, a file in each of these settings. Before and
// after, the system is asked who of alice, bob (in staff) and carol (in no
// shared group) may read the file and the backup: never more people than
// before, and here exactly the same, with the same owner, group, mode, ACL and
// attributes.
TEST_F(FileRights, ProtectionsGoWithTheFileAndItsBackup)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to act as several users";
    const ProtectionCase cases[] = {
        {.name = "a group alice is in", .group = kStaff, .mode = 0640, .aliceGroups = {kStaff}},
        {.name = "an ACL entry shuts a member of the group out",
         .group = kStaff,
         .mode = 0640,
         .aliceGroups = {kStaff},
         .acl = "u::rw-,u:4343:---,g::r--,m::r--,o::---"},
        {.name = "an ACL entry lets one more user in",
         .group = kAliceGroup,
         .mode = 0600,
         .acl = "u::rw-,u:4444:r--,g::---,m::r--,o::---"},
        {.name = "a default ACL on the folder, added after the file was made",
         .group = kAliceGroup,
         .mode = 0600,
         .laterDefaultAcl = "u::rwx,u:4444:r--,g::---,m::r--,o::---"},
        {.name = "extended attributes",
         .group = kStaff,
         .mode = 0640,
         .aliceGroups = {kStaff},
         .attributes = true},
        {.name = "set-user-ID and set-group-ID", .group = kStaff, .mode = 06750, .aliceGroups = {kStaff}},
    };
    int n = 0;
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = pathOf(QStringLiteral("case%1").arg(++n));
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
        Chown(folder, kAlice, kAliceGroup);
        const QString path = folder + QStringLiteral("/letter.txt");
        const QByteArray plain = RandomBytes(3000, static_cast<unsigned>(n));
        ASSERT_TRUE(WriteFile(path, plain, 0600));
        Chown(path, c.owner, c.group);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        if (c.acl) {
            ASSERT_TRUE(SetAcl(path, ACL_TYPE_ACCESS, c.acl)) << std::strerror(errno);
        }
        if (c.attributes) {
            const QByteArray native = QFile::encodeName(path);
            ASSERT_EQ(::setxattr(native.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
            ASSERT_EQ(::setxattr(native.constData(), "user.origin", "scanner", 7, 0), 0);
        }
        if (c.laterDefaultAcl) {
            ASSERT_TRUE(SetAcl(folder, ACL_TYPE_DEFAULT, c.laterDefaultAcl)) << std::strerror(errno);
        }

        const Identity alice{kAlice, kAliceGroup, c.aliceGroups};
        const std::vector<std::pair<QString, Identity>> users = {
            {QStringLiteral("alice"), alice},
            {QStringLiteral("bob"), {kBob, kBobGroup, {kStaff}}},
            {QStringLiteral("carol"), {kCarol, kCarolGroup, {}}},
        };
        const QString protections = ProtectionsText(path);
        const QStringList readers = Readers(path, users);

        const std::string outcome = InChildAs(alice, [&] {
            FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
            RC4FileRun(window);
            return Outcome(window);
        });
        const QString backup = BackupPath(path);
        const QStringList completed = ProgressLines(plain.size()) + StartCipherLines() + CompletionLines() +
                                      QStringList{QStringLiteral("file="), QStringLiteral("key=")};
        EXPECT_EQ(outcome, completed.join(QChar(kOutcomeSeparator)).toStdString());
        EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
        EXPECT_TRUE(ReadFile(backup) == plain);
        EXPECT_EQ(Entries(folder),
                  (QStringList{QStringLiteral("letter.txt"), QStringLiteral("letter.txt.bak")}));
        for (const QString& written : {path, backup}) {
            SCOPED_TRACE(written.toStdString());
            EXPECT_EQ(ProtectionsText(written), protections);
            EXPECT_EQ(Readers(written, users), readers);
        }
    }
}

// A directory the user may write and enter but not list cannot be opened to
// sync the rename; the rewrite has happened all the same and is no failure.
TEST_F(FileRights, DirectoryThatCannotBeReadStillTakesTheRewrite)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("drop/letter.txt"));
    const QByteArray plain = RandomBytes(1500, 29);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0300, 0600));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(window);
        return window.messages.join('\n').toStdString() + (window.file.isEmpty() ? "" : " (path kept)");
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
}

// A backup is made beside the file, so a directory the user may not write
// refuses a run that asks for one, naming the backup, even for a file they may
// write (without a backup, the file is rewritten in place: InPlaceTest); the
// file stays whole.
TEST_F(FileRights, BackupInADirectoryTheUserMayNotWriteStopsTheRun)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("theirs.txt"));
    const QByteArray plain = "writable file, read-only directory"_b;
    ASSERT_TRUE(WriteFile(path, plain, 0644));
    Chown(path, kNobody, kNogroup);

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        return Outcome(window);
    });
    ExpectIoFailure(outcome, ProgressLines(plain.size()) + StartCipherLines(), BackupPath(path),
                    Reason(EACCES), QStringLiteral("key"), path);
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Entries(dir()), QStringList{QStringLiteral("theirs.txt")});
}

TEST_F(FileRights, SymbolicLinkStaysALinkAndItsTargetIsRewritten)
{
    const QString real = pathOf(QStringLiteral("real"));
    ASSERT_EQ(::mkdir(QFile::encodeName(real).constData(), 0755), 0);
    const QString target = real + QStringLiteral("/target.txt");
    const QString link = pathOf(QStringLiteral("link"));
    const QByteArray plain = RandomBytes(4000, 37);
    ASSERT_TRUE(WriteFile(target, plain, 0640));
    ASSERT_EQ(::symlink("real/target.txt", QFile::encodeName(link).constData()), 0);

    FakeWindow encrypt = WindowFor(link, QStringLiteral("key"), true);
    RC4FileRun(encrypt);
    EXPECT_TRUE(encrypt.messages.isEmpty());
    EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    EXPECT_TRUE(ReadFile(target) == ReferenceEncrypted("key"_b, plain));
    EXPECT_EQ(Lstat(target).st_mode & 07777, 0640u);
    // The backup lies beside the file itself, behind the same walls, not
    // beside the link, where whoever may enter the link's folder would read it.
    EXPECT_TRUE(ReadFile(BackupPath(target)) == plain);
    EXPECT_EQ(Lstat(BackupPath(target)).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir()), (QStringList{QStringLiteral("link"), QStringLiteral("real")}));
    EXPECT_EQ(Entries(real), (QStringList{QStringLiteral("target.txt"), QStringLiteral("target.txt.bak")}));

    FakeWindow decrypt = WindowFor(link, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    EXPECT_TRUE(ReadFile(target) == plain);
}

// pub/letter leads to private/letter, private being alice's alone: carol, who
// may enter pub, reads neither the file nor its backup.
TEST_F(FileRights, BackupOfALinkedFileLiesBehindTheFilesWalls)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to act as several users";
    const QString pub = pathOf(QStringLiteral("pub"));
    const QString secret = pathOf(QStringLiteral("private"));
    ASSERT_EQ(::mkdir(QFile::encodeName(pub).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(secret).constData(), 0700), 0);
    Chown(pub, kAlice, kAliceGroup);
    Chown(secret, kAlice, kAliceGroup);
    const QString letter = secret + QStringLiteral("/letter");
    const QByteArray plain = RandomBytes(2500, 41);
    ASSERT_TRUE(WriteFile(letter, plain, 0644));
    Chown(letter, kAlice, kAliceGroup);
    const QString link = pub + QStringLiteral("/letter");
    ASSERT_EQ(::symlink("../private/letter", QFile::encodeName(link).constData()), 0);

    const Identity alice{kAlice, kAliceGroup, {}};
    const std::string outcome = InChildAs(alice, [&] {
        FakeWindow window = WindowFor(link, QStringLiteral("key"), true);
        RC4FileRun(window);
        return window.messages.join('\n').toStdString();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(BackupPath(letter)) == plain);
    EXPECT_EQ(Entries(pub), QStringList{QStringLiteral("letter")});
    const std::vector<std::pair<QString, Identity>> users = {
        {QStringLiteral("alice"), alice}, {QStringLiteral("carol"), {kCarol, kCarolGroup, {}}}};
    EXPECT_EQ(Readers(BackupPath(letter), users), QStringList{QStringLiteral("alice")});
    EXPECT_EQ(Readers(BackupPath(link), users), QStringList());
}

TEST_F(FileRights, PermissionBitsAreKeptBothWays)
{
    // A mask that would narrow a file created with these modes.
    const mode_t mask = ::umask(077);
    const QString path = pathOf(QStringLiteral("a.txt"));
    for (const mode_t mode : {0600u, 0640u, 0604u, 0666u, 0755u, 04755u}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(WriteFile(path, "keep my permissions"_b, mode));
        FakeWindow encrypt = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(encrypt);
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
        FakeWindow decrypt = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(decrypt);
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(path), "keep my permissions"_b);
    }
    ::umask(mask);
}

TEST_F(FileRights, RootKeepsTheOwnerAndGroupOfTheFileAndItsBackup)
{
    if (!IsRoot())
        GTEST_SKIP() << "only root can give a file to another owner";
    const QString path = pathOf(QStringLiteral("theirs.txt"));
    ASSERT_TRUE(WriteFile(path, "owned by nobody"_b, 0640));
    Chown(path, kNobody, kNogroup);

    FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty());
    for (const QString& name : {path, BackupPath(path)}) {
        SCOPED_TRACE(name.toStdString());
        const struct stat st = Lstat(name);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNogroup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

} // namespace
