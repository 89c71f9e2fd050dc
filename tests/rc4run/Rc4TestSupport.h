// What the RC4 run's tests share: real files in a per-test directory, an
// independent reference of the encrypted file (OpenSSL's RC4 and the digit sums
// worked out here), and a child process that can drop root's privileges.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED // RC4 is deprecated, but it is the reference
#include <openssl/rc4.h>

#include "FakeWindow.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rc4test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

inline QByteArray operator""_b(const char* text, std::size_t size)
{
    return QByteArray(text, static_cast<qsizetype>(size));
}

inline void WriteFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline struct stat Lstat(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// The check byte of a character code, worked out from its digits.
inline std::uint8_t ReferenceCheckByte(unsigned code)
{
    if (code < 10)
        return static_cast<std::uint8_t>(code);
    unsigned sum = 0;
    for (; code > 0; code /= 10)
        sum += code % 10;
    return static_cast<std::uint8_t>(sum);
}

inline QByteArray ReferenceRc4(const QByteArray& keyBytes, const QByteArray& data)
{
    RC4_KEY key;
    RC4_set_key(&key, static_cast<int>(std::min<qsizetype>(keyBytes.size(), 255)),
                reinterpret_cast<const unsigned char*>(keyBytes.constData()));
    QByteArray out(data.size(), '\0');
    RC4(&key, static_cast<std::size_t>(data.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

inline QByteArray ReferenceHeader(const QByteArray& keyBytes)
{
    QByteArray header("#$#");
    for (int n = 0; n < 10; ++n)
        header.append(n < keyBytes.size()
                          ? static_cast<char>(ReferenceCheckByte(static_cast<std::uint8_t>(keyBytes[n])))
                          : '\0');
    return header;
}

// The encrypted file the Windows program writes for plain under a key whose
// Windows-1251 bytes are keyBytes.
inline QByteArray ReferenceEncrypted(const QByteArray& keyBytes, const QByteArray& plain)
{
    return ReferenceHeader(keyBytes) + ReferenceRc4(keyBytes, plain);
}

// A window as the user leaves it before clicking RC4.
inline FakeWindow WindowFor(const QString& path, const QString& key, bool backup = false)
{
    FakeWindow window;
    window.file = path;
    window.key = key;
    window.backup = backup;
    return window;
}

// Runs work in a child process and returns what it reports; as ordinary, the
// child first gives up root for nobody/nogroup, so that permissions hold for it.
enum class As { Self, Nobody };
inline std::string InChild(As as, const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(channel[0]);
        std::string report;
        if (as == As::Nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 ||
                                 ::setuid(kNobody) != 0 || ::geteuid() != kNobody))
            report = "could not become nobody";
        else
            report = work();
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "child died: " + report;
    return report;
}

// A directory of its own for every test, on the real disk, that an ordinary
// user may pass through.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    }

    QString dir() const { return dir_.path(); }
    QString pathOf(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace rc4test
