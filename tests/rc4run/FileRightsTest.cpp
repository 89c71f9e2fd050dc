// What the RC4 run leaves of the file's rights: a user who may not write the
// file or its directory is refused and the file stays whole; a rewritten file
// keeps its permissions, owner and group (a group the user cannot give loses
// its access instead); links stay links, and a hard-linked file is not
// encrypted. The cases about permissions run as nobody, whom the bits bind.
#include "BackupCopy.h"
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

// A user may write a file of a group they are not in, but cannot give the new
// file that group: the group's bits then go, from the file and its backup
// alike, so that no other group gains access to either.
TEST_F(FileRights, GroupThatCannotBeKeptGetsNoAccess)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("home/shared.txt"));
    const QByteArray plain = RandomBytes(2000, 23);
    ASSERT_NO_FATAL_FAILURE(MakeNobodysFile(path, plain, 0700, 0660, 0));

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"), true);
        RC4FileRun(window);
        return window.messages.join('\n').toStdString();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ReadFile(path) == ReferenceEncrypted("key"_b, plain));
    for (const QString& written : {path, BackupPath(path)}) {
        const struct stat st = Lstat(written);
        EXPECT_EQ(st.st_gid, kNogroup) << written.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0600u) << written.toStdString();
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

// The new content is written beside the file, so a directory the user may not
// write refuses the run even for a file they may write; the file stays whole.
TEST_F(FileRights, FileInADirectoryTheUserMayNotWriteIsLeftWhole)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to run the attempt as nobody";
    const QString path = pathOf(QStringLiteral("theirs.txt"));
    const QByteArray plain = "writable file, read-only directory"_b;
    ASSERT_TRUE(WriteFile(path, plain, 0644));
    Chown(path, kNobody, kNogroup);

    const std::string outcome = InChild(As::Nobody, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("key"));
        RC4FileRun(window);
        return Outcome(window);
    });
    ExpectIoFailure(outcome, ProgressLines(plain.size()) + StartCipherLines(), path, Reason(EACCES),
                    QStringLiteral("key"));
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
    // The backup is named after what the user chose, as a copy of the link would be.
    EXPECT_TRUE(ReadFile(BackupPath(link)) == plain);
    EXPECT_EQ(Entries(dir()),
              (QStringList{QStringLiteral("link"), QStringLiteral("link.bak"), QStringLiteral("real")}));
    EXPECT_EQ(Entries(real), QStringList{QStringLiteral("target.txt")});

    FakeWindow decrypt = WindowFor(link, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    EXPECT_TRUE(ReadFile(target) == plain);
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

// Encrypting would give the name a new file and leave the plain text readable
// under the other names, so it is refused; decrypting leaves them only the
// ciphertext, so it goes ahead.
TEST_F(FileRights, HardLinkedFileIsNotEncryptedButIsDecrypted)
{
    const QString path = pathOf(QStringLiteral("a.txt"));
    const QString other = pathOf(QStringLiteral("other-name.txt"));
    const QByteArray plain = "plain text under two names"_b;
    ASSERT_TRUE(WriteFile(path, plain));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    FakeWindow encrypt = WindowFor(path, QStringLiteral("key"), true);
    RC4FileRun(encrypt);
    ExpectIoFailure(Outcome(encrypt), ProgressLines(plain.size()), path, QStringLiteral("жёсткие ссылки"),
                    QStringLiteral("key"));
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(Lstat(path).st_nlink, 2u);
    EXPECT_EQ(Entries(dir()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("other-name.txt")}));

    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    ASSERT_TRUE(QFile::remove(path) && QFile::remove(other));
    ASSERT_TRUE(WriteFile(path, encrypted));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    FakeWindow decrypt = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(decrypt);
    EXPECT_TRUE(decrypt.messages.isEmpty());
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_TRUE(ReadFile(other) == encrypted);
    EXPECT_EQ(Lstat(path).st_nlink, 1u);
}

} // namespace
