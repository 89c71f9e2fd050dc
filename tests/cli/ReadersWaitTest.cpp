// The program's own readers never take a digest or a view of a file that the
// program is rewriting in place: they wait for the rewrite's lock, shared,
// and then read the file whole, new.
#include "FakeWindow.h"
#include "Md5Run.h"
#include "ProgramRun.h"
#include "Rc4TestSupport.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using rc4test::operator""_b;

QByteArray Md5Line(const QByteArray& content, const char* name)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + "  " + name + '\n';
}

// The file half rewritten under the rewrite's lock, as a rewrite in place
// leaves it at any moment in between, for a while; then whole and let go.
class HalfRewritten {
public:
    HalfRewritten(const QString& path, const QByteArray& content)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) == 0 &&
                  ::pwrite(fd_, content.constData(), static_cast<std::size_t>(content.size() / 2), 0) ==
                      content.size() / 2;
        finisher_ = std::thread([this, content] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const qsizetype half = content.size() / 2;
            (void)!::pwrite(fd_, content.constData() + half, static_cast<std::size_t>(content.size() - half),
                            half);
            (void)!::ftruncate(fd_, content.size());
            ::close(fd_);
        });
    }
    ~HalfRewritten() { finisher_.join(); }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
    std::thread finisher_;
};

TEST(ReadersWait, NoReaderOfTheProgramSeesAFileHalfRewrittenInPlace)
{
    QTemporaryDir dir;
    QTemporaryDir home;
    ASSERT_TRUE(dir.isValid() && home.isValid());
    QProcessEnvironment env = NoDisplay();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    const QString path = dir.filePath(QStringLiteral("f"));
    const QByteArray oldPlain = RandomBytes(200 * 1024, 1);
    const QByteArray newPlain = RandomBytes(200 * 1024, 2);
    struct Row {
        const char* name;
        QByteArray before;
        QByteArray after;
        std::function<bool()> readsNew;
    };
    // md5sum's own words, whatever languages the machine has.
    const QProcessEnvironment english = InLanguage(env, QStringLiteral("C.UTF-8"));
    const auto program = [&](const QStringList& arguments, const QByteArray& input, const QByteArray& out) {
        const ProgramResult result = RunProgram(arguments, dir.path(), input, english);
        EXPECT_EQ(result.status, 0) << Show(result.err);
        return result.out == out;
    };
    const Row rows[] = {
        {"--md5 of one file", oldPlain, newPlain,
         [&] {
             return program({"--md5", "f"}, {}, Md5Line(newPlain, "f"));
         }},
        {"--md5 of many names", oldPlain, newPlain,
         [&] {
             QStringList arguments{"--md5"};
             QByteArray out;
             for (int n = 0; n < 20; ++n) {
                 arguments << QStringLiteral("f");
                 out += Md5Line(newPlain, "f");
             }
             return program(arguments, {}, out);
         }},
        {"--md5 --check", oldPlain, newPlain,
         [&] {
             return WriteFile(dir.filePath(QStringLiteral("sums")), Md5Line(newPlain, "f")) &&
                    program({"--md5", "--check", "sums"}, {}, "f: OK\n");
         }},
        {"--view", rc4test::ReferenceEncrypted("k"_b, oldPlain), rc4test::ReferenceEncrypted("k"_b, newPlain),
         [&] {
             return program({"--view", "f"}, "k\n", newPlain);
         }},
        {"the window's MD5 run", oldPlain, newPlain,
         [&] {
             FakeWindow window;
             window.file = path;
             MD5FileRun(window);
             EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'|').toStdString();
             return window.key == ReferenceDigestText(newPlain);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteFile(path, row.before));
        HalfRewritten rewrite(path, row.after);
        ASSERT_TRUE(rewrite.locked());
        EXPECT_TRUE(row.readsNew()) << "read before the rewrite was over";
    }
}

// The other side: a rewrite in place keeps the readers out from before its
// first byte is overwritten until the file is whole. Every write of the
// rewrite is made slow and short, so that the file stays half written for a
// good while, and digests are taken all along. Each of them is a run that
// first finishes what killed runs left: the live rewrite's journal is not
// one of those, and none of them says a word about it.
TEST(ReadersWait, ARewriteInPlaceHoldsTheReadersOffUntilTheFileIsWhole)
{
    QTemporaryDir dir;
    QTemporaryDir home;
    ASSERT_TRUE(dir.isValid() && home.isValid());
    QProcessEnvironment env = NoDisplay();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    const QString path = dir.filePath(QStringLiteral("f"));
    const QByteArray plain = RandomBytes(64 * 1024, 3);
    const QByteArray encrypted = rc4test::ReferenceEncrypted("k"_b, plain);
    ASSERT_TRUE(WriteFile(path, plain));
    // A second name: the file is rewritten in place.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("g")).constData()),
              0);

    QProcessEnvironment slow = env;
    slow.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OMBREL_FAULTS_SHIM));
    slow.insert(QStringLiteral("OMBREL_FAULTS_ARM_AT_LOAD"), QStringLiteral("1"));
    slow.insert(QStringLiteral("OMBREL_FAULTS_MATCH"), QStringLiteral("pwrite:rdwr"));
    slow.insert(QStringLiteral("OMBREL_FAULTS_HOW"), QStringLiteral("short"));
    slow.insert(QStringLiteral("OMBREL_FAULTS_SLOW_WRITE_US"), QStringLiteral("30000"));
    slow.insert(QStringLiteral("ASAN_OPTIONS"),
                slow.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess rewrite;
    rewrite.setProgram(kProgram);
    rewrite.setArguments({"--rc4", "--no-backup", "f"});
    rewrite.setWorkingDirectory(dir.path());
    rewrite.setProcessEnvironment(slow);
    rewrite.start();
    ASSERT_TRUE(rewrite.waitForStarted());
    rewrite.write("k\n");
    rewrite.closeWriteChannel();

    const QByteArray before = Md5Line(plain, "f");
    const QByteArray after = Md5Line(encrypted, "f");
    int taken = 0;
    int halfWritten = 0;
    QStringList told;
    while (rewrite.state() != QProcess::NotRunning) {
        const ProgramResult digest = RunProgram({"--md5", "f"}, dir.path(), {}, env);
        ++taken;
        if (digest.out != before && digest.out != after)
            ++halfWritten;
        if (!digest.err.isEmpty())
            told << QString::fromUtf8(digest.err);
        rewrite.waitForFinished(0);
    }
    rewrite.waitForFinished();
    EXPECT_EQ(rewrite.exitCode(), 0) << rewrite.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadFile(path) == encrypted);
    EXPECT_EQ(halfWritten, 0) << "of " << taken << " digests";
    EXPECT_EQ(told, QStringList()) << "a run beside the rewrite took its journal for a killed run's";
    EXPECT_GE(taken, 5) << "too few digests were taken during the rewrite to tell";
}

} // namespace
