// Files on the media users carry between machines, mounted through the FUSE
// drivers desktops use for them: FAT (fusefat), exFAT (exfat-fuse, over a loop
// device) and NTFS (ntfs-3g). None of them keeps owners or groups, and FAT
// keeps no modes either: fusefat answers fchown and fchmod with ENOSYS even
// where nothing would change. An ordinary user encrypts and decrypts a file
// there, with the backup and without: the run completes, and the file and its
// backup keep what the file system shows of their protections.
//
// Mounting needs root and /dev/fuse, and exFAT a loop device; each medium is
// skipped, saying why, where the machine lacks what it needs.
#include "BackupCopy.h"
#include "Programs.h"
#include "Protections.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace rc4test;

namespace {

constexpr uid_t kUser = 4242;
constexpr gid_t kUserGroup = 4242;
const Identity kUserIdentity{kUser, kUserGroup, {}};

struct Medium {
    const char* name;
    std::vector<const char*> tools; // the programs it needs, besides mount and umount
    bool loopDevice;                // its driver mounts block devices only
    bool attributes;                // it keeps user extended attributes
};

const Medium kMedia[] = {
    {"FAT through fusefat", {"mkfs.vfat", "fusefat"}, false, false},
    {"exFAT through exfat-fuse", {"mkfs.exfat", "mount.exfat-fuse", "losetup"}, true, false},
    {"NTFS through ntfs-3g", {"mkntfs", "ntfs-3g"}, false, true},
};

void PrintTo(const Medium& medium, std::ostream* out)
{
    *out << medium.name;
}

// An image of the medium, made and mounted for the user alone to own what is
// on it; unmounted and its loop device let go when the object goes.
class MountedMedium {
public:
    MountedMedium(const Medium& medium, const QString& root) : mountPoint_(root + QStringLiteral("/mnt"))
    {
        if (!IsRoot()) {
            skip_ = QStringLiteral("mounting needs root");
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skip_ = QStringLiteral("no /dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        for (const char* tool : medium.tools)
            if (Tool(tool).isEmpty()) {
                skip_ = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        const QString image = root + QStringLiteral("/medium.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            failure_ = QStringLiteral("cannot make the image");
            return;
        }
        file.close();
        QDir().mkpath(mountPoint_);
        const QString owner = QStringLiteral("uid=%1,gid=%2").arg(kUser).arg(kUserGroup);
        Ran made;
        Ran mounted;
        const QString name = QString::fromLatin1(medium.name);
        if (name.startsWith(QLatin1String("FAT"))) {
            made = Run(Tool("mkfs.vfat"), {image});
            if (made.status == 0)
                mounted =
                    Run(Tool("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+,allow_other,") + owner,
                                          image, mountPoint_});
        } else if (name.startsWith(QLatin1String("exFAT"))) {
            made = Run(Tool("mkfs.exfat"), {image});
            const Ran loop = Run(Tool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
            if (made.status == 0 && loop.status != 0) {
                skip_ = QStringLiteral("no loop device for the image: %1").arg(loop.output.trimmed());
                return;
            }
            loopDevice_ = loop.output.trimmed();
            if (made.status == 0)
                mounted =
                    Run(Tool("mount.exfat-fuse"), {QStringLiteral("-o"), owner + QStringLiteral(",umask=022"),
                                                   loopDevice_, mountPoint_});
        } else {
            made = Run(Tool("mkntfs"),
                       {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f"), image});
            if (made.status == 0)
                mounted = Run(Tool("ntfs-3g"), {QStringLiteral("-o"), owner + QStringLiteral(",umask=022"),
                                                image, mountPoint_});
        }
        if (made.status != 0) {
            failure_ = QStringLiteral("cannot make the file system: %1").arg(made.output);
            return;
        }
        struct stat point {};
        struct stat parent {};
        const bool isMount = ::stat(QFile::encodeName(mountPoint_).constData(), &point) == 0 &&
                             ::stat(QFile::encodeName(root).constData(), &parent) == 0 &&
                             point.st_dev != parent.st_dev;
        if (mounted.status != 0 || !isMount) {
            // A FUSE mount may be refused where the machine allows no FUSE at all.
            skip_ = QStringLiteral("cannot mount the image: %1").arg(mounted.output.trimmed());
            return;
        }
        mounted_ = true;
    }
    ~MountedMedium()
    {
        if (mounted_ && Run(QStringLiteral("umount"), {mountPoint_}).status != 0)
            Run(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint_});
        if (!loopDevice_.isEmpty())
            Run(Tool("losetup"), {QStringLiteral("-d"), loopDevice_});
    }
    MountedMedium(const MountedMedium&) = delete;
    MountedMedium& operator=(const MountedMedium&) = delete;

    const QString& skip() const { return skip_; }
    const QString& failure() const { return failure_; }
    QString file(const QString& name) const { return mountPoint_ + QLatin1Char('/') + name; }
    const QString& mountPoint() const { return mountPoint_; }

private:
    QString mountPoint_;
    QString loopDevice_;
    QString skip_;
    QString failure_;
    bool mounted_ = false;
};

class RemovableMedia : public ::testing::TestWithParam<Medium> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The user must reach the mount point.
        ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
    }
    QTemporaryDir root_;
};

std::string RunAsUser(const QString& path, bool backup)
{
    return RunAs(kUserIdentity, path, backup);
}

TEST_P(RemovableMedia, UserEncryptsAndDecryptsWithAndWithoutTheBackup)
{
    const Medium& medium = GetParam();
    const MountedMedium mounted(medium, root_.path());
    ASSERT_TRUE(mounted.failure().isEmpty()) << mounted.failure().toStdString();
    if (!mounted.skip().isEmpty())
        GTEST_SKIP() << medium.name << ": " << mounted.skip().toStdString();

    const QString path = mounted.file(QStringLiteral("letter.txt"));
    const QString backup = BackupPath(path);
    const QByteArray plain = RandomBytes(70'000, 83);
    const std::string written = InChildAs(kUserIdentity, [&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(plain) != plain.size() || !file.flush())
            return std::string("cannot write the file");
        file.close();
        if (medium.attributes &&
            ::setxattr(QFile::encodeName(path).constData(), "user.origin", "scanner", 7, 0) != 0)
            return std::string("cannot set an attribute: ") + std::strerror(errno);
        return std::string();
    });
    ASSERT_EQ(written, "");
    const QString protections = ProtectionsText(path);
    // What the test means to show: the medium gives every file the user and
    // the group of the mount, and FAT keeps no modes.
    ASSERT_EQ(Lstat(path).st_uid, kUser);
    ASSERT_EQ(Lstat(path).st_gid, kUserGroup);
    if (medium.attributes) {
        ASSERT_NE(AttributesText(path), QStringLiteral("none"));
    }
    const std::vector<std::pair<QString, Identity>> users = {{QStringLiteral("user"), kUserIdentity},
                                                             {QStringLiteral("other"), {4444, 4444, {}}}};
    const QStringList readers = Readers(path, users);
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);

    for (const bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with the backup" : "without the backup");
        ASSERT_EQ(RunAsUser(path, withBackup), "");
        EXPECT_TRUE(ReadFile(path) == encrypted);
        EXPECT_EQ(ProtectionsText(path), protections);
        EXPECT_EQ(Readers(path, users), readers);
        if (withBackup) {
            EXPECT_TRUE(ReadFile(backup) == plain);
            EXPECT_EQ(ProtectionsText(backup), protections);
            EXPECT_EQ(Readers(backup, users), readers);
            EXPECT_EQ(Entries(mounted.mountPoint()),
                      (QStringList{QStringLiteral("letter.txt"), QStringLiteral("letter.txt.bak")}));
        } else {
            EXPECT_EQ(Entries(mounted.mountPoint()), QStringList{QStringLiteral("letter.txt")});
        }

        ASSERT_EQ(RunAsUser(path, withBackup), "");
        EXPECT_TRUE(ReadFile(path) == plain);
        EXPECT_EQ(ProtectionsText(path), protections);
        EXPECT_EQ(Readers(path, users), readers);
        if (withBackup) {
            ASSERT_TRUE(QFile::remove(backup));
        }
    }
    EXPECT_EQ(Entries(mounted.mountPoint()), QStringList{QStringLiteral("letter.txt")});
}

INSTANTIATE_TEST_SUITE_P(Media, RemovableMedia, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium>& info) {
                             const QString name = QString::fromLatin1(info.param.name);
                             return name.left(name.indexOf(QLatin1Char(' '))).toStdString();
                         });

} // namespace
