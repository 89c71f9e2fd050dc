// What the RC4 run's tests share: real files in a per-test directory, an
// independent reference of the encrypted file (OpenSSL's RC4 and the digit sums
// worked out here), and the window's log as a run should leave it.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED // RC4 is deprecated, but it is the reference
#include <openssl/rc4.h>

#include "ChildProcess.h"
#include "FakeWindow.h"
#include "Rc4Run.h"
#include "SecretText.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace rc4test {

inline QByteArray operator""_b(const char* text, std::size_t size)
{
    return QByteArray(text, static_cast<qsizetype>(size));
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

// The window's log, as lines, for the steps every run takes.

// The bar shown, at 0, with the file's size as its maximum.
inline QStringList ProgressLines(qsizetype max)
{
    return QStringList{QStringLiteral("ShowProgress"), QStringLiteral("SetProgressPosition 0"),
                       QStringLiteral("SetProgressMax %1").arg(max)};
}

// Busy, and the controls off, before the file is touched.
inline QStringList StartCipherLines()
{
    return QStringList{QStringLiteral("SetCursor HourGlass"),    QStringLiteral("SetTag 1"),
                       QStringLiteral("SetEnabled FileEdit 0"),  QStringLiteral("SetEnabled OpnBtn 0"),
                       QStringLiteral("SetEnabled CheckBox1 0"), QStringLiteral("SetEnabled KeyEdit 0"),
                       QStringLiteral("SetEnabled RC4Button 0"), QStringLiteral("SetEnabled AlgBox 0")};
}

// The controls back as a completed run leaves them; after an input/output
// error these alone come, and the path and key stay in their fields.
inline QStringList RestoreLines()
{
    return QStringList{QStringLiteral("SetEnabled KeyEdit 1"),
                       QStringLiteral("SetEnabled FileEdit 1"),
                       QStringLiteral("SetEnabled OpnBtn 1"),
                       QStringLiteral("SetProgressPosition 0"),
                       QStringLiteral("SetEnabled CheckBox1 1"),
                       QStringLiteral("SetEnabled RC4Button 1"),
                       QStringLiteral("SetEnabled AlgBox 1"),
                       QStringLiteral("SetCursor Default"),
                       QStringLiteral("SetTag 0")};
}

// A completed run: both fields emptied, then the window restored.
inline QStringList CompletionLines()
{
    return QStringList{QStringLiteral("SetFileText ''"), QStringLiteral("SetKeyText ''")} + RestoreLines();
}

inline QString MessageLine(const QString& text)
{
    return QStringLiteral("ShowMessage '") + text + QLatin1Char('\'');
}

inline constexpr char kOutcomeSeparator = '\x1e';

// The window's log and fields as one text, so that a child can send it back.
inline std::string Outcome(const FakeWindow& window)
{
    QStringList parts = window.lines();
    parts << QStringLiteral("file=") + window.file << QStringLiteral("key=") + window.key;
    return parts.join(QChar(kOutcomeSeparator)).toStdString();
}

// The system's text for an errno value, as the run's report quotes it.
inline QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Checks an outcome that began with lines before and ended at an input/output
// error naming path and the system's reason; the chosen file (path, unless
// given) stays in its field.
inline void ExpectIoFailure(const std::string& outcome, const QStringList& before, const QString& path,
                            const QString& reason, const QString& key, QString chosen = QString())
{
    if (chosen.isEmpty())
        chosen = path;
    const QStringList parts = QString::fromStdString(outcome).split(QChar(kOutcomeSeparator));
    ASSERT_EQ(parts.size(), before.size() + 1 + RestoreLines().size() + 2) << outcome;
    EXPECT_EQ(parts.mid(0, before.size()), before) << outcome;
    const QString report = parts[before.size()];
    EXPECT_TRUE(report.startsWith(QStringLiteral("ShowMessage 'Ошибка ввода-вывода"))) << outcome;
    EXPECT_TRUE(report.contains(QStringLiteral("«") + path + QStringLiteral("»"))) << outcome;
    EXPECT_TRUE(report.contains(reason)) << outcome << "\nexpected reason: " << reason.toStdString();
    EXPECT_EQ(parts.mid(before.size() + 1, RestoreLines().size()), RestoreLines()) << outcome;
    EXPECT_EQ(parts[parts.size() - 2], QStringLiteral("file=") + chosen);
    EXPECT_EQ(parts.last(), QStringLiteral("key=") + key);
}

// The RC4 run of who on path, under the key "ключ": the messages it showed,
// and "(path kept)" where it did not complete.
inline std::string RunAs(const Identity& who, const QString& path, bool backup)
{
    return InChildAs(who, [&] {
        FakeWindow window = WindowFor(path, QStringLiteral("ключ"), backup);
        RC4FileRun(window);
        return window.messages.join(u'\n').toStdString() + (window.file.isEmpty() ? "" : " (path kept)");
    });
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
