// A file past 512 MiB: its length in bits no longer fits 32 bits.
#include "Md5Run.h"
#include "Md5TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using md5test::md5sumText;

class Md5RunLarge : public md5test::RunFixture {};

TEST_F(Md5RunLarge, FileOf600MiBGetsTheDigestMd5sumGives)
{
    // Sparse, with random data at the start, around 512 MiB and at the end, so
    // that holes and data both pass through the scratch file.
    const std::int64_t size = 600LL * 1024 * 1024 + 13;
    const QString path = work + QStringLiteral("/large");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    const QByteArray chunk = RandomBytes(1024 * 1024 + 3, 11);
    for (std::int64_t at : {0LL, 512LL * 1024 * 1024 - 1000, size - chunk.size()})
        ASSERT_EQ(::pwrite(fd, chunk.constData(), size_t(chunk.size()), at), chunk.size());
    ASSERT_EQ(::close(fd), 0);

    FakeWindow w = windowFor(path);
    std::int64_t maxSeenAtLastPump = 0;
    w.onPump = [&](FakeWindow& fw) { maxSeenAtLastPump = fw.progressMax; };
    MD5FileRun(w);

    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join('\n').toStdString();
    EXPECT_EQ(w.key, md5sumText(path));
    EXPECT_EQ(w.progressMax, size / 64);
    EXPECT_EQ(maxSeenAtLastPump, size / 64);
    EXPECT_EQ(w.steps, size / 64 + 1); // 13 mod 64 leaves room for the length
    EXPECT_EQ(w.progressPosition, 0);
    EXPECT_EQ(Entries(tmp), QStringList());
}

} // namespace
