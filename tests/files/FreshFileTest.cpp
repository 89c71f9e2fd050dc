// A new file made whole at a free name, and never over a file that took the
// name first.
#include "FreshFile.h"
#include "IoError.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// The pointer borrows the array's own buffer, so the array must outlive its use unchanged.
const std::uint8_t* Data(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

} // namespace

TEST(FreshFile, TakesAFreeNameWithTheUsersUsualRights)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new");
    const QByteArray bytes = RandomBytes(5000, 1);
    // A mask other than the common 022 shows that the mode follows the umask: 0666 without the
    // bits of 027 is 0640, the value checked below.
    const mode_t previous = ::umask(027);
    CreateFresh(QFile::encodeName(path), Data(bytes), static_cast<std::size_t>(bytes.size()), path);
    ::umask(previous);
    EXPECT_EQ(ReadFile(path), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The new name must be the sole entry, so a leftover temporary file would fail here.
    EXPECT_EQ(Entries(dir.path()), QStringList{"new"});
}

TEST(FreshFile, NeverReplacesWhatTookTheName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("taken");
    ASSERT_TRUE(WriteFile(path, "first"));
    const QByteArray bytes = "second";
    try {
        CreateFresh(QFile::encodeName(path), Data(bytes), static_cast<std::size_t>(bytes.size()), path);
        // This does not end the test, so the checks after the catch still show what became of the
        // first file.
        ADD_FAILURE() << "replaced";
    } catch (const IoError& error) {
        EXPECT_TRUE(error.message().contains(QString::fromLocal8Bit(std::strerror(EEXIST))))
            << error.message().toStdString();
    }
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(Entries(dir.path()), QStringList{"taken"});
}
