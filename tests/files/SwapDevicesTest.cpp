// Which swap areas may put memory on a disk in the clear: /proc/swaps and the
// block devices' folders under /sys, both made up here, so that every kind of
// area is met on any machine.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SwapDevices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Number(dev_t device)
{
    return QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
}

class SwapDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QByteArray path(const char* name) const
    {
        return QFile::encodeName(dir_.filePath(QString::fromLatin1(name)));
    }

    // /proc/swaps with one area.
    QByteArray swaps(const QByteArray& name, const char* type) const
    {
        const QByteArray swapsFile = path("swaps");
        EXPECT_TRUE(Write(QFile::decodeName(swapsFile), "Filename\tType\tSize\tUsed\tPriority\n" + name +
                                                            "\t" + type + "\t1048572\t0\t-2\n"));
        return swapsFile;
    }

    // The made-up /sys folder of the device numbered device, which is one of
    // the kernel's named kernelName, with the dm uuid given (none if empty).
    void device(dev_t number, const QByteArray& kernelName, const QByteArray& uuid) const
    {
        const QByteArray real = path("sys/devices/virtual/block/") + kernelName;
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(real)));
        if (!uuid.isEmpty()) {
            ASSERT_TRUE(Write(QFile::decodeName(real + "/dm/uuid"), uuid + "\n"));
        }
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path("sys/dev/block"))));
        ASSERT_EQ(::symlink(("../../devices/virtual/block/" + kernelName).constData(),
                            (path("sys/dev/block/") + Number(number)).constData()),
                  0);
    }

    QTemporaryDir dir_;
};

// A swap file lies on the device of its file system: the test folder's own,
// given each kind of device in turn.
TEST_F(SwapDevicesTest, ASwapFileIsAsEncryptedAsItsFileSystem)
{
    const QByteArray file = path("swap file");
    ASSERT_TRUE(Write(QFile::decodeName(file), "swap"));
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    const QByteArray listed = QByteArray(file).replace(" ", "\\040");

    struct Case {
        const char* name;
        QByteArray uuid; // of the file system's device
        bool onCrypt;    // the device stands on a dm-crypt device
        bool inTheClear;
    };
    const Case cases[] = {
        {"a plain partition", "", false, true},
        {"dm-crypt itself", "CRYPT-LUKS2-0123456789abcdef-luks", false, false},
        {"LVM on LUKS", "LVM-abcdef", true, false},
        {"LVM on a plain disk", "LVM-abcdef", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFile::decodeName(path("sys"))).removeRecursively();
        device(st.st_dev, "dm-1", c.uuid);
        const QByteArray slaves = path("sys/devices/virtual/block/dm-1/slaves");
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(slaves)));
        const QByteArray under = path("sys/devices/virtual/block/dm-0");
        ASSERT_TRUE(Write(QFile::decodeName(under + "/dm/uuid"), c.onCrypt ? "CRYPT-PLAIN-x\n" : "\n"));
        ASSERT_EQ(::symlink(under.constData(), (slaves + "/dm-0").constData()), 0);
        const QStringList found = UnencryptedSwap(swaps(listed, "file"), path("sys"));
        EXPECT_EQ(found, c.inTheClear ? QStringList{QFile::decodeName(file)} : QStringList{});
    }
}

// A partition is known by its block device's number; zram is memory.
TEST_F(SwapDevicesTest, APartitionIsKnownByItsDevice)
{
    QByteArray node;
    for (const char* candidate : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/zram0"}) {
        struct stat st {};
        if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) {
            node = candidate;
            break;
        }
    }
    if (node.isEmpty())
        GTEST_SKIP() << "no block device to stand for a swap partition";
    struct stat st {};
    ASSERT_EQ(::stat(node.constData(), &st), 0);

    struct Case {
        const char* kernelName;
        QByteArray uuid;
        bool inTheClear;
    };
    const Case cases[] = {
        {"vda2", "", true},
        {"dm-0", "CRYPT-LUKS2-0123-cryptswap", false},
        {"zram0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernelName);
        QDir(QFile::decodeName(path("sys"))).removeRecursively();
        device(st.st_rdev, c.kernelName, c.uuid);
        const QStringList found = UnencryptedSwap(swaps(node, "partition"), path("sys"));
        EXPECT_EQ(found, c.inTheClear ? QStringList{QFile::decodeName(node)} : QStringList{});
    }
}

TEST_F(SwapDevicesTest, NoSwapNothingSaid)
{
    ASSERT_TRUE(Write(QFile::decodeName(path("swaps")), "Filename\tType\tSize\tUsed\tPriority\n"));
    EXPECT_EQ(UnencryptedSwap(path("swaps"), path("sys")), QStringList{});
    EXPECT_EQ(UnencryptedSwap(path("no such file"), path("sys")), QStringList{});
}

} // namespace
