// Inode flags (what lsattr shows and chattr sets) on the file systems that
// keep them, each made afresh: btrfs and xfs on loop images, and overlayfs with
// the file in its lower layer (both layers on a tmpfs), where opening the file
// for writing copies it up with few of its flags. An ordinary user encrypts
// with the backup, decrypts, and encrypts without: the bytes are the format's,
// the backup is the plain file, and the file and its backup keep every flag
// the file had. An immutable and an append-only file are refused, naming the
// flag, with nothing written.
//
// Mounting needs root, a loop device for the images, and mkfs.btrfs
// (btrfs-progs) and mkfs.xfs (xfsprogs); each file system is skipped, saying
// why, where the machine lacks what it needs.
#include "BackupCopy.h"
#include "Programs.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rc4test;

namespace {

constexpr uid_t kUser = 4343;
constexpr gid_t kUserGroup = 4343;
const Identity kUserIdentity{kUser, kUserGroup, {}};

struct FlaggedFileSystem {
    const char* name;
    const char* type;     // as mount names it
    const char* mkfs;     // none for overlayfs, whose layers are on a tmpfs
    unsigned folderFlags; // the file's folder's, which new files there take
    unsigned fileFlags;   // the file's own, set while it is empty (No_COW only takes then)
};

const FlaggedFileSystem kFileSystems[] = {
    {"btrfs", "btrfs", "mkfs.btrfs", 0, FS_NOCOW_FL | FS_NODUMP_FL | FS_NOATIME_FL},
    {"btrfsCompressed", "btrfs", "mkfs.btrfs", 0, FS_COMPR_FL | FS_NODUMP_FL | FS_SYNC_FL},
    // The new file takes compression from its folder, and btrfs refuses No_COW
    // on a file marked for compression: the mark must go first.
    {"btrfsNoCowInCompressingFolder", "btrfs", "mkfs.btrfs", FS_COMPR_FL, FS_NOCOW_FL | FS_NODUMP_FL},
    {"xfs", "xfs", "mkfs.xfs", 0, FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL},
    {"overlayfs", "overlay", nullptr, 0, FS_NODUMP_FL | FS_NOATIME_FL},
};

void PrintTo(const FlaggedFileSystem& fileSystem, std::ostream* out)
{
    *out << fileSystem.name;
}

// The flags as lsattr shows them, for the reports.
std::string Letters(unsigned flags)
{
    static const std::pair<unsigned, char> kLetters[] = {
        {FS_SECRM_FL, 's'},  {FS_UNRM_FL, 'u'},   {FS_SYNC_FL, 'S'},    {FS_IMMUTABLE_FL, 'i'},
        {FS_APPEND_FL, 'a'}, {FS_NODUMP_FL, 'd'}, {FS_NOATIME_FL, 'A'}, {FS_COMPR_FL, 'c'},
        {FS_NOCOW_FL, 'C'},  {FS_NOCOMP_FL, 'm'}, {FS_EXTENT_FL, 'e'},  {FS_DAX_FL, 'x'},
    };
    std::string out;
    for (const auto& [flag, letter] : kLetters)
        if ((flags & flag) != 0)
            out += letter;
    std::ostringstream rest;
    if (const unsigned others =
            flags & ~(FS_SECRM_FL | FS_UNRM_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL |
                      FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOW_FL | FS_NOCOMP_FL | FS_EXTENT_FL | FS_DAX_FL))
        rest << "+0x" << std::hex << others;
    return (out.empty() ? "-" : out) + rest.str();
}

// The file's flags read back as lsattr does, through the ioctl; a text that
// names the failure where they cannot be read.
std::string FlagsOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string("cannot open: ") + std::strerror(errno);
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    return read ? Letters(static_cast<unsigned>(flags)) : std::string("cannot read: ") + std::strerror(error);
}

// Sets the flags of the open file; from none first, as btrfs will not go from
// compression to No_COW in one step. An error text, empty when it is done.
std::string SetFlags(int fd, unsigned flags)
{
    int none = 0;
    int value = static_cast<int>(flags);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &none) != 0 || ::ioctl(fd, FS_IOC_SETFLAGS, &value) != 0)
        return std::string("cannot set the flags ") + Letters(flags) + ": " + std::strerror(errno);
    return {};
}

// The user's file of bytes at path, given flags as chattr would: set while it
// is empty, but immutable and append-only once it is written.
std::string MakeFile(const QString& path, const QByteArray& bytes, unsigned flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string("cannot make the file: ") + std::strerror(errno);
    const unsigned late = FS_IMMUTABLE_FL | FS_APPEND_FL;
    std::string failed;
    if (::fchown(fd, kUser, kUserGroup) != 0)
        failed = std::string("cannot give the file away: ") + std::strerror(errno);
    if (failed.empty())
        failed = SetFlags(fd, flags & ~late);
    if (failed.empty() &&
        ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) != bytes.size())
        failed = std::string("cannot write the file: ") + std::strerror(errno);
    if (failed.empty() && (flags & late) != 0)
        failed = SetFlags(fd, flags);
    ::close(fd);
    return failed;
}

// The file system made and mounted in root, with a folder of the user's on it
// where the files go; unmounted, and its loop device let go, when it goes.
// For overlayfs the files are made in the lower layer, and open() mounts the
// overlay over it.
class FlaggedPlace {
public:
    FlaggedPlace(const FlaggedFileSystem& fileSystem, const QString& root)
        : fileSystem_(fileSystem), root_(root), mountPoint_(root + QStringLiteral("/mnt"))
    {
        if (!IsRoot()) {
            skip_ = QStringLiteral("mounting needs root");
            return;
        }
        QDir().mkpath(mountPoint_);
        if (fileSystem.mkfs)
            makeImage();
        else
            makeLayers();
        if (!skip_.isEmpty() || !failure_.isEmpty())
            return;
        const QByteArray folder = QFile::encodeName(this->folder());
        if (!QDir().mkpath(this->folder()) || ::chown(folder.constData(), kUser, kUserGroup) != 0) {
            failure_ = QStringLiteral("cannot make the user's folder");
            return;
        }
        if (fileSystem.folderFlags != 0) {
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const std::string failed = fd < 0 ? std::strerror(errno) : SetFlags(fd, fileSystem.folderFlags);
            if (fd >= 0)
                ::close(fd);
            if (!failed.empty())
                failure_ = QStringLiteral("the folder: %1").arg(QString::fromStdString(failed));
        }
    }
    ~FlaggedPlace()
    {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount)
            if (Run(QStringLiteral("umount"), {*mount}).status != 0)
                Run(QStringLiteral("umount"), {QStringLiteral("-l"), *mount});
        if (!loopDevice_.isEmpty())
            Run(Tool("losetup"), {QStringLiteral("-d"), loopDevice_});
    }
    FlaggedPlace(const FlaggedPlace&) = delete;
    FlaggedPlace& operator=(const FlaggedPlace&) = delete;

    const QString& skip() const { return skip_; }
    const QString& failure() const { return failure_; }
    // Where the files are made.
    QString folder() const
    {
        return (fileSystem_.mkfs ? mountPoint_ : root_ + QStringLiteral("/layers/lower")) +
               QStringLiteral("/docs");
    }
    // The overlay over the lower layer, for overlayfs; true when the files
    // are then where the run finds them.
    bool open()
    {
        if (fileSystem_.mkfs)
            return true;
        const QString layers = root_ + QStringLiteral("/layers");
        const QString options =
            QStringLiteral("lowerdir=%1/lower,upperdir=%1/upper,workdir=%1/work").arg(layers);
        return mount({QStringLiteral("-t"), QStringLiteral("overlay"), QStringLiteral("-o"), options,
                      QStringLiteral("overlay"), mountPoint_},
                     mountPoint_);
    }
    // Where the run finds the files.
    QString runFolder() const { return mountPoint_ + QStringLiteral("/docs"); }

private:
    void makeImage()
    {
        for (const char* tool : {fileSystem_.mkfs, "losetup"})
            if (Tool(tool).isEmpty()) {
                skip_ = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        // xfs takes no less than 300 MiB; the image is sparse.
        const QString image = root_ + QStringLiteral("/image");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(320 * 1024 * 1024)) {
            failure_ = QStringLiteral("cannot make the image");
            return;
        }
        file.close();
        const Ran made = Run(Tool(fileSystem_.mkfs), {QStringLiteral("-q"), QStringLiteral("-f"), image});
        if (made.status != 0) {
            failure_ = QStringLiteral("cannot make the file system: %1").arg(made.output);
            return;
        }
        const Ran loop = Run(Tool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        if (loop.status != 0) {
            skip_ = QStringLiteral("no loop device for the image: %1").arg(loop.output.trimmed());
            return;
        }
        loopDevice_ = loop.output.trimmed();
        mount({QStringLiteral("-t"), QLatin1String(fileSystem_.type), loopDevice_, mountPoint_}, mountPoint_);
    }

    void makeLayers()
    {
        const QString layers = root_ + QStringLiteral("/layers");
        QDir().mkpath(layers);
        if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=16m,mode=0755"), QStringLiteral("tmpfs"), layers},
                   layers))
            return;
        for (const char* layer : {"lower", "upper", "work"})
            QDir().mkpath(layers + QLatin1Char('/') + QLatin1String(layer));
    }

    // Mounts with arguments; where the system refuses (no such file system
    // in the kernel, no mounts allowed here), the file system is skipped.
    bool mount(const QStringList& arguments, const QString& point)
    {
        const Ran mounted = Run(QStringLiteral("mount"), arguments);
        struct stat at {};
        struct stat parent {};
        const bool isMount =
            ::stat(QFile::encodeName(point).constData(), &at) == 0 &&
            ::stat(QFile::encodeName(point + QStringLiteral("/..")).constData(), &parent) == 0 &&
            at.st_dev != parent.st_dev;
        if (mounted.status != 0 || !isMount) {
            skip_ = QStringLiteral("cannot mount %1: %2").arg(point, mounted.output.trimmed());
            return false;
        }
        mounts_ << point;
        return true;
    }

    const FlaggedFileSystem& fileSystem_;
    QString root_;
    QString mountPoint_;
    QString loopDevice_;
    QStringList mounts_;
    QString skip_;
    QString failure_;
};

class FlaggedFiles : public ::testing::TestWithParam<FlaggedFileSystem> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The user must reach the mount point.
        ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
        place_ = std::make_unique<FlaggedPlace>(GetParam(), root_.path());
        ASSERT_TRUE(place_->failure().isEmpty()) << place_->failure().toStdString();
        if (!place_->skip().isEmpty())
            GTEST_SKIP() << GetParam().name << ": " << place_->skip().toStdString();
    }
    void TearDown() override { place_.reset(); }

    // The place's files made, then the place opened for the run.
    void make(const std::vector<std::tuple<QString, QByteArray, unsigned>>& files)
    {
        for (const auto& [name, bytes, flags] : files)
            ASSERT_EQ(MakeFile(place_->folder() + QLatin1Char('/') + name, bytes, flags), "")
                << name.toStdString();
        ASSERT_TRUE(place_->open()) << place_->skip().toStdString();
    }
    QString path(const QString& name) const { return place_->runFolder() + QLatin1Char('/') + name; }
    QStringList entries() const { return Entries(place_->runFolder()); }

    QTemporaryDir root_;
    std::unique_ptr<FlaggedPlace> place_;
};

TEST_P(FlaggedFiles, KeptByEveryRewriteAndByTheBackup)
{
    const FlaggedFileSystem& fileSystem = GetParam();
    const QByteArray plain = RandomBytes(70'000, 91);
    make({{QStringLiteral("letter.txt"), plain, fileSystem.fileFlags}});
    const QString file = path(QStringLiteral("letter.txt"));
    const QString backup = BackupPath(file);
    const std::string flags = FlagsOf(file);
    // What the test means to show: the file system took the flags.
    ASSERT_EQ(flags.find("cannot"), std::string::npos) << flags;
    for (const char letter : Letters(fileSystem.fileFlags))
        ASSERT_NE(flags.find(letter), std::string::npos) << flags;
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);

    for (const bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with the backup" : "without the backup");
        ASSERT_EQ(RunAs(kUserIdentity, file, withBackup), "");
        EXPECT_TRUE(ReadFile(file) == encrypted);
        EXPECT_EQ(FlagsOf(file), flags);
        if (withBackup) {
            EXPECT_TRUE(ReadFile(backup) == plain);
            EXPECT_EQ(FlagsOf(backup), flags);
            EXPECT_EQ(entries(),
                      (QStringList{QStringLiteral("letter.txt"), QStringLiteral("letter.txt.bak")}));
        } else {
            EXPECT_EQ(entries(), QStringList{QStringLiteral("letter.txt")});
        }

        ASSERT_EQ(RunAs(kUserIdentity, file, withBackup), "");
        EXPECT_TRUE(ReadFile(file) == plain);
        EXPECT_EQ(FlagsOf(file), flags);
        if (withBackup) {
            ASSERT_TRUE(QFile::remove(backup));
        }
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("letter.txt")});
}

// A file with a second name is rewritten in place, which keeps its flags; its
// backup is a copy, which must be given them.
TEST_P(FlaggedFiles, KeptByTheBackupCopyOfAFileRewrittenInPlace)
{
    const FlaggedFileSystem& fileSystem = GetParam();
    if (!fileSystem.mkfs)
        GTEST_SKIP() << "overlayfs copies up one name of a file of the lower layer, not its other links";
    const QByteArray plain = RandomBytes(20'000, 93);
    const QString made = place_->folder() + QStringLiteral("/letter.txt");
    ASSERT_EQ(MakeFile(made, plain, fileSystem.fileFlags), "");
    ASSERT_EQ(::link(QFile::encodeName(made).constData(),
                     QFile::encodeName(place_->folder() + QStringLiteral("/letter-too.txt")).constData()),
              0);
    make({});
    const QString file = path(QStringLiteral("letter.txt"));
    const std::string flags = FlagsOf(file);
    for (const char letter : Letters(fileSystem.fileFlags))
        ASSERT_NE(flags.find(letter), std::string::npos) << flags;

    ASSERT_EQ(RunAs(kUserIdentity, file, true), "");
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);
    EXPECT_TRUE(ReadFile(file) == encrypted);
    EXPECT_TRUE(ReadFile(path(QStringLiteral("letter-too.txt"))) == encrypted);
    EXPECT_EQ(FlagsOf(file), flags);
    EXPECT_TRUE(ReadFile(BackupPath(file)) == plain);
    EXPECT_EQ(FlagsOf(BackupPath(file)), flags);
}

TEST_P(FlaggedFiles, ImmutableAndAppendOnlyFilesAreRefusedNamingTheFlag)
{
    const QByteArray plain = RandomBytes(5'000, 92);
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);
    struct Case {
        QString name;
        QByteArray bytes;
        unsigned flag;
        QString reason;
    };
    const QString immutable =
        QStringLiteral("файл помечен как неизменяемый (флаг i); изменить его можно, только "
                       "сняв этот флаг (chattr -i)");
    const QString appendOnly =
        QStringLiteral("файл помечен только для дописывания (флаг a); изменить его можно, "
                       "только сняв этот флаг (chattr -a)");
    const std::vector<Case> cases = {
        {QStringLiteral("frozen.txt"), plain, FS_IMMUTABLE_FL, immutable},
        {QStringLiteral("frozen.txt.enc"), encrypted, FS_IMMUTABLE_FL, immutable},
        {QStringLiteral("log.txt"), plain, FS_APPEND_FL, appendOnly},
        {QStringLiteral("log.txt.enc"), encrypted, FS_APPEND_FL, appendOnly},
    };
    std::vector<std::tuple<QString, QByteArray, unsigned>> files;
    for (const Case& c : cases)
        files.emplace_back(c.name, c.bytes, c.flag | FS_NODUMP_FL);
    make(files);
    const QStringList before = entries();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = path(c.name);
        const std::string flags = FlagsOf(file);
        ASSERT_NE(flags.find(c.flag == FS_IMMUTABLE_FL ? 'i' : 'a'), std::string::npos) << flags;
        EXPECT_EQ(RunAs(kUserIdentity, file, true),
                  (QStringLiteral("Ошибка ввода-вывода: не удалось изменить файл «%1»:\n%2 (path kept)")
                       .arg(file, c.reason))
                      .toStdString());
        EXPECT_TRUE(ReadFile(file) == c.bytes);
        EXPECT_EQ(FlagsOf(file), flags);
        EXPECT_EQ(entries(), before);
    }
}

// An append-only folder takes new files but lets no name be replaced, an
// immutable one takes nothing: the file there is rewritten in place, and a
// backup is refused, naming the folder's flag, where it would have to replace
// an older one or be made in an immutable folder; nothing is left behind.
TEST_P(FlaggedFiles, FileInAnAppendOnlyOrImmutableFolderIsRewrittenInPlace)
{
    const QByteArray plain = RandomBytes(9'000, 94);
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);
    const QString refusal =
        QStringLiteral("Ошибка ввода-вывода: не удалось сделать резервную копию «%1»:\n%2; без "
                       "резервной копии файл можно изменить (path kept)");
    struct Step {
        bool backup;
        QByteArray after;  // the file
        QString refused;   // the reason the run gives, if it is refused
        QStringList names; // what the folder holds after it
    };
    const QStringList file{QStringLiteral("letter.txt")};
    const QStringList withBackup{QStringLiteral("letter.txt"), QStringLiteral("letter.txt.bak")};
    const struct {
        const char* folder;
        unsigned flag;
        std::vector<Step> steps;
    } cases[] = {
        {"appending",
         FS_APPEND_FL,
         {{true, encrypted, {}, withBackup},
          {true, plain, {}, withBackup},
          {true, plain,
           QStringLiteral("папка помечена только для дописывания (флаг a), в ней не заменить прежнюю копию"),
           withBackup},
          {false, encrypted, {}, withBackup}}},
        {"frozen",
         FS_IMMUTABLE_FL,
         {{true, plain, QStringLiteral("папка помечена как неизменяемая (флаг i), в ней не создать копию"),
           file},
          {false, encrypted, {}, file},
          {false, plain, {}, file}}},
    };
    for (const auto& c : cases) {
        const QString folder = place_->folder() + QLatin1Char('/') + QLatin1String(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kUserGroup), 0);
        ASSERT_EQ(MakeFile(folder + QStringLiteral("/letter.txt"), plain, 0), "");
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string set = SetFlags(fd, GetParam().folderFlags | c.flag);
        ::close(fd);
        ASSERT_EQ(set, "");
    }
    make({});

    for (const auto& c : cases) {
        const QString folder = path(QLatin1String(c.folder));
        const QString letter = folder + QStringLiteral("/letter.txt");
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.folder) + ", step " + std::to_string(++n));
            EXPECT_EQ(RunAs(kUserIdentity, letter, step.backup),
                      step.refused.isEmpty() ? ""
                                             : refusal.arg(BackupPath(letter), step.refused).toStdString());
            EXPECT_TRUE(ReadFile(letter) == step.after);
            EXPECT_EQ(Entries(folder), step.names);
            if (step.names.size() > 1) {
                EXPECT_TRUE(ReadFile(BackupPath(letter)) == plain);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FlaggedFiles, ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<FlaggedFileSystem>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
