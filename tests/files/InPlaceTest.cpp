// Where the rename cannot keep a file what it is (someone else's file, one
// whose group the user is not in, one in a folder the user may not write, one
// with other hard links), the RC4 run rewrites it in place, behind a journal:
// as an ordinary user (made up by number), the content is new under every
// name, and owner, group, mode, ACL, attributes and inode are as they were, so
// that the same people, and no more, may read it; the backup of someone
// else's file is the user's, read by no one who could not read the file.
#include "BackupCopy.h"
#include "Protections.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

constexpr uid_t kAlice = 4242;
constexpr uid_t kBob = 4343;
constexpr uid_t kCarol = 4444;
constexpr uid_t kDave = 4545; // in staff
constexpr gid_t kAliceGroup = 4242;
constexpr gid_t kStaff = 4300; // bob's group; alice's only where a case says so
constexpr gid_t kBobGroup = 4343;
constexpr gid_t kCarolGroup = 4444;

void Chown(const QString& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << std::strerror(errno);
}

void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << std::strerror(errno);
}

struct InPlaceCase {
    const char* name;
    uid_t owner = kAlice;
    gid_t group = kAliceGroup;
    mode_t mode = 0640;
    std::vector<gid_t> aliceGroups = {}; // besides her own
    uid_t folderOwner = kAlice;
    gid_t folderGroup = kAliceGroup;
    mode_t folderMode = 0755;
    const char* acl = nullptr;       // the file's, or null
    const char* backupAcl = nullptr; // the backup's, where it has one
    bool attributes = false;         // user attributes on the file
    int otherNames = 0;              // hard links besides its name
    bool encrypted = false;          // the file starts encrypted
    bool backup = false;             // CheckBox1 when encrypting
};

QString Completed(const std::string& outcome)
{
    const QStringList parts = QString::fromStdString(outcome).split(QChar(kOutcomeSeparator));
    QStringList said;
    for (const QString& part : parts)
        if (part.startsWith(QStringLiteral("ShowMessage")))
            said << part;
    if (parts.size() < 2 || parts[parts.size() - 2] != QStringLiteral("file="))
        said << QStringLiteral("(the run did not complete)");
    return said.join(u'|');
}

// Every name of a file, its content, inode and protections, and who may read it.
struct Looked {
    QList<QByteArray> contents;
    QStringList protections;
    QList<ino_t> inodes;
    QList<nlink_t> links;
    QList<QStringList> readers;

    bool operator==(const Looked&) const = default;
    friend void PrintTo(const Looked& l, std::ostream* out)
    {
        for (qsizetype k = 0; k < l.contents.size(); ++k)
            *out << "\n  " << l.contents[k].size() << " bytes, md5 "
                 << QCryptographicHash::hash(l.contents[k], QCryptographicHash::Md5).toHex().toStdString()
                 << ", " << l.protections[k].toStdString() << ", inode " << l.inodes[k] << ", " << l.links[k]
                 << " names, read by " << l.readers[k].join(u',').toStdString();
    }
};

Looked Look(const QStringList& names, const std::vector<std::pair<QString, Identity>>& users)
{
    Looked looked;
    for (const QString& name : names) {
        looked.contents << ReadFile(name);
        looked.protections << ProtectionsText(name);
        looked.inodes << Lstat(name).st_ino;
        looked.links << Lstat(name).st_nlink;
        looked.readers << Readers(name, users);
    }
    return looked;
}

class InPlace : public RunTest {
protected:
    // A state folder's home for a user, made by root and given to them.
    QString stateHomeFor(uid_t uid, gid_t gid, const QString& name)
    {
        const QString home = pathOf(name);
        EXPECT_EQ(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        EXPECT_EQ(::chown(QFile::encodeName(home).constData(), uid, gid), 0);
        return home;
    }
};

// Each case is run twice as alice, once each way, and looked at after each.
TEST_F(InPlace, FilesTheRenameCannotKeepAreRewrittenInPlaceAsTheyAre)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to act as several users";
    const InPlaceCase cases[] = {
        {.name = "a colleague's group-writable file in a shared group folder",
         .owner = kBob,
         .group = kStaff,
         .mode = 0664,
         .aliceGroups = {kStaff},
         .folderOwner = 0,
         .folderGroup = kStaff,
         .folderMode = 02775,
         .acl = "u::rw-,u:4444:r--,g::rw-,m::rw-,o::---",
         .attributes = true,
         .backup = true},
        {.name = "a file alice may write, in a folder she may not", .folderOwner = 0, .folderGroup = 0},
        {.name = "a file whose group alice is not in, but may write",
         .group = kStaff,
         .mode = 0660,
         .backup = true},
        {.name = "someone else's file everybody may write",
         .owner = kBob,
         .group = kBobGroup,
         .mode = 0666,
         .folderOwner = 0,
         .folderGroup = 0,
         .folderMode = 0777,
         .backup = true},
        {.name = "someone else's file others may write, whose group (staff) may not read it",
         .owner = kBob,
         .group = kStaff,
         .mode = 0606,
         .folderOwner = 0,
         .folderGroup = 0,
         .folderMode = 0777,
         .backup = true},
        {.name = "someone else's file in a sticky folder",
         .owner = kBob,
         .group = kBobGroup,
         .mode = 0646,
         .folderOwner = 0,
         .folderGroup = 0,
         .folderMode = 01777,
         .backup = true},
        {.name = "someone else's file an ACL lets alice write and carol read",
         .owner = kBob,
         .group = kBobGroup,
         .mode = 0600,
         .folderOwner = 0,
         .folderGroup = 0,
         .folderMode = 0777,
         .acl = "u::rw-,u:4242:rw-,u:4444:r--,g::---,m::rw-,o::---",
         .attributes = true,
         .backup = true},
        // A named group may read and write; the owner may only read: the
        // backup's entry for that group is cut to reading.
        {.name = "someone else's file an ACL lets alice write, and a named group more than its owner",
         .owner = kBob,
         .group = kBobGroup,
         .mode = 0460,
         .folderOwner = 0,
         .folderGroup = 0,
         .folderMode = 0777,
         .acl = "u::r--,u:4242:rw-,g::rw-,g:4444:rw-,m::rw-,o::---",
         .backupAcl = "user::rw-,group::---,group:4444:r--,mask::rw-,other::---",
         .backup = true},
        {.name = "a plain file with other hard links", .otherNames = 2, .backup = true},
        {.name = "an encrypted file with another hard link", .otherNames = 1, .encrypted = true},
    };
    int n = 0;
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString folder = pathOf(QStringLiteral("case%1").arg(n));
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
        Chown(folder, c.folderOwner, c.folderGroup);
        Chmod(folder, c.folderMode);
        const QString path = folder + QStringLiteral("/letter.txt");
        const QByteArray plain = RandomBytes(3000 + n, static_cast<unsigned>(n));
        const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
        ASSERT_TRUE(WriteFile(path, c.encrypted ? encrypted : plain, 0600));
        Chown(path, c.owner, c.group);
        Chmod(path, c.mode);
        if (c.acl) {
            ASSERT_TRUE(SetAcl(path, ACL_TYPE_ACCESS, c.acl)) << std::strerror(errno);
        }
        if (c.attributes) {
            const QByteArray native = QFile::encodeName(path);
            ASSERT_EQ(::setxattr(native.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
        }
        QStringList names{path};
        for (int k = 1; k <= c.otherNames; ++k) {
            names << folder + QStringLiteral("/other-name-%1.txt").arg(k);
            ASSERT_EQ(
                ::link(QFile::encodeName(path).constData(), QFile::encodeName(names.last()).constData()), 0);
        }
        const QStringList entries = Entries(folder);
        const QString stateHome = stateHomeFor(kAlice, kAliceGroup, QStringLiteral("state%1").arg(n));

        const Identity alice{kAlice, kAliceGroup, c.aliceGroups};
        const std::vector<std::pair<QString, Identity>> users = {
            {QStringLiteral("alice"), alice},
            {QStringLiteral("bob"), {kBob, kBobGroup, {kStaff}}},
            {QStringLiteral("carol"), {kCarol, kCarolGroup, {}}},
            {QStringLiteral("dave"), {kDave, kDave, {kStaff}}},
        };
        const Looked before = Look(names, users);
        ASSERT_EQ(before.readers.front().count(QStringLiteral("alice")), 1) << "alice cannot read the file";

        for (const bool first : {true, false}) {
            SCOPED_TRACE(first ? "the first run" : "the run back");
            const bool encrypting = first != c.encrypted;
            const bool backup = encrypting && c.backup && first;
            const std::string outcome = InChildAs(alice, [&] {
                ::setenv("XDG_STATE_HOME", QFile::encodeName(stateHome).constData(), 1);
                FakeWindow window = WindowFor(path, QStringLiteral("key"), backup);
                RC4FileRun(window);
                return Outcome(window);
            });
            EXPECT_EQ(Completed(outcome).toStdString(), "");
            Looked expected = before;
            for (QByteArray& content : expected.contents)
                content = encrypting ? encrypted : plain;
            EXPECT_EQ(Look(names, users), expected);
            QStringList left = entries;
            if (c.backup)
                left << QStringLiteral("letter.txt.bak");
            left.sort();
            EXPECT_EQ(Entries(folder).join(u',').toStdString(), left.join(u',').toStdString());
            EXPECT_EQ(Entries(stateHome + QStringLiteral("/ombrel")), QStringList()) << "a journal was left";
        }
        if (!c.backup)
            continue;
        // The backup is alice's, with no more readers than the file.
        const QString bak = BackupPath(path);
        EXPECT_TRUE(ReadFile(bak) == plain);
        const struct stat st = Lstat(bak);
        EXPECT_EQ(st.st_uid, kAlice);
        const bool hers = c.group == kAliceGroup || std::find(c.aliceGroups.begin(), c.aliceGroups.end(),
                                                              c.group) != c.aliceGroups.end();
        if (hers) {
            EXPECT_EQ(st.st_gid, c.group);
        }
        EXPECT_EQ(st.st_mode & 07000, 0u);
        if (c.backupAcl) {
            EXPECT_EQ(AclText(bak, ACL_TYPE_ACCESS).toStdString(), c.backupAcl);
        }
        const QStringList bakReaders = Readers(bak, users);
        EXPECT_TRUE(bakReaders.contains(QStringLiteral("alice")));
        for (const QString& reader : bakReaders)
            EXPECT_TRUE(before.readers.front().contains(reader))
                << reader.toStdString() << " reads the backup only";
    }
}

} // namespace
