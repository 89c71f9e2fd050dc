// What the MD5 run's tests share: a per-test directory with its own TMPDIR,
// files to hash, and md5sum as the reference.
#pragma once

#include "FakeWindow.h"
#include "Md5Run.h"
#include "ScratchStaging.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <random>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace md5test {

// The controls the MD5 run disables while it works.
inline constexpr Control runControls[] = {Control::FileEdit, Control::OpnBtn, Control::AlgBox,
                                          Control::MD5Button};

// The temporary location the tests were started with; each test's own
// directory goes there, and TMPDIR then points inside it.
inline QByteArray startingTemp()
{
    static const QByteArray base = [] {
        QByteArray t = qgetenv("TMPDIR");
        return t.isEmpty() ? QByteArrayLiteral("/tmp") : t;
    }();
    return base;
}

// Larger than what the staging reads ahead of the digest (pieces of 256 KiB)
// with its scratch file under the tests' temporary location (more when that is
// in memory), so that the scratch file is still there through the first
// stretch of the digest, and gone, whole and removed, through its last.
inline qsizetype beyondStagingLead()
{
    struct statfs kind {};
    const bool inMemory = ::statfs(startingTemp().constData(), &kind) == 0 && kind.f_type == TMPFS_MAGIC;
    const std::size_t pieces = inMemory ? ScratchStaging::kPiecesAheadInMemory : ScratchStaging::kPiecesAhead;
    return qsizetype(pieces) * 256 * 1024 + 8 * 1024 * 1024 + 17;
}

inline QString makeTempDir(QByteArray pattern)
{
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return QFile::decodeName(pattern);
}

// Nanoseconds since the epoch of the last change of the file's bytes.
inline std::int64_t mtimeNs(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Puts the file's mtime far in the past, where any write, however quick, moves it.
inline bool ageFile(const QString& path)
{
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// md5sum's digest written the way the window shows it.
inline QString md5sumText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("md5sum"), {QStringLiteral("--"), path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QStringLiteral("<md5sum failed>");
    return GroupedDigest(p.readAllStandardOutput().left(32));
}

// Runs the MD5 run on the file at path, which holds data, its mtime first put
// far in the past, and checks that the window shows md5sum's digest and that
// the file's bytes and mtime are as they were; w is the window after the run.
inline void ExpectDigestedAndUntouched(FakeWindow& w, const QString& path, const QByteArray& data)
{
    ASSERT_TRUE(ageFile(path));
    const std::int64_t mtime = mtimeNs(path);

    MD5FileRun(w);

    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
    EXPECT_EQ(w.key, md5sumText(path));
    EXPECT_EQ(ReadFile(path), data);
    EXPECT_EQ(mtimeNs(path), mtime);
}

// Each test gets root/ with work/ for its files and tmp/ as TMPDIR, so that
// whatever a run leaves behind shows up in tmp/.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempDir(startingTemp() + "/md5run-test-XXXXXX");
        ASSERT_FALSE(root.isEmpty());
        work = root + "/work";
        tmp = root + "/tmp";
        ASSERT_TRUE(QDir().mkdir(work));
        ASSERT_TRUE(QDir().mkdir(tmp));
        hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
    }
    void TearDown() override
    {
        if (hadTmpdir)
            qputenv("TMPDIR", oldTmpdir);
        else
            qunsetenv("TMPDIR");
        if (!root.isEmpty())
            QDir(root).removeRecursively();
    }

    // A window in MD5 mode with the path typed in, all controls enabled.
    FakeWindow windowFor(const QString& path)
    {
        FakeWindow w;
        w.file = path;
        return w;
    }

    QString root, work, tmp;
    bool hadTmpdir = false;
    QByteArray oldTmpdir;
};

} // namespace md5test
