// Arbitrary file bytes and keys through the whole RC4 run, on a real file.
//
// Input: one flags byte (bit 0: backup wanted), one byte giving the key's
// length in UTF-16 code units (so lone surrogates and characters outside
// Windows-1251 come up), the key's code units, then the file's bytes.
//
// Whatever the input, the run must not crash, read out of bounds or leak, and:
// a key Windows-1251 cannot hold is refused, the file unchanged; a plain file is encrypted to header +
// keystream-XORed bytes and decrypts back with the same key; a marked file is decrypted when its key check
// matches and left alone with "Неверный ключ" otherwise; only the file (and its backup when one is due)
// remain in the directory; the window is idle and unlocked.
#include "BackupCopy.h"
#include "EncryptedFile.h"
#include "FakeWindow.h"
#include "KeyCheck.h"
#include "KeyText.h"
#include "Rc4Run.h"
#include "SecretText.h"
#include "rc4.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// One directory for the whole fuzzing session, removed when it ends.
class Scratch {
public:
    Scratch()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/ombrel-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "a working directory can be made");
        path_ = QFile::decodeName(pattern);
    }
    ~Scratch() { QDir(path_).removeRecursively(); }
    const QString& path() const { return path_; }

private:
    QString path_;
};

const QString& WorkDirectory()
{
    static const Scratch scratch;
    return scratch.path();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    Check(file.open(QIODevice::ReadOnly), "the file can be read back");
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be written");
    Check(file.write(bytes) == bytes.size(), "the file is written whole");
}

QByteArray Keystream(const QByteArray& keyBytes, const QByteArray& data)
{
    RC4Init(KeyShortString(AsSecret(keyBytes)).data());
    QByteArray out = data;
    for (char& b : out)
        b = static_cast<char>(RC4CryptByte(static_cast<std::uint8_t>(b)));
    return out;
}

FakeWindow RunOn(const QString& path, const QString& key, bool backup)
{
    FakeWindow window;
    window.file = path;
    window.key = key;
    window.backup = backup;
    RC4FileRun(window);
    Check(window.tag == 0 && window.cursor == CursorShape::Default, "the window is idle after the run");
    for (Control c : {Control::FileEdit, Control::OpnBtn, Control::CheckBox1, Control::KeyEdit,
                      Control::RC4Button, Control::AlgBox})
        Check(window.isEnabled(c), "every control is enabled after the run");
    return window;
}

QStringList Entries()
{
    return QDir(WorkDirectory())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool backup = data[0] & 1;
    const std::size_t keyUnits = std::min<std::size_t>(data[1], (size - 2) / 2);
    QString key(static_cast<qsizetype>(keyUnits), QChar());
    for (std::size_t n = 0; n < keyUnits; ++n)
        key[static_cast<qsizetype>(n)] = QChar(static_cast<char16_t>(data[2 + 2 * n] | data[3 + 2 * n] << 8));
    const std::size_t fileAt = 2 + 2 * keyUnits;
    const QByteArray before(reinterpret_cast<const char*>(data + fileAt),
                            static_cast<qsizetype>(size - fileAt));

    const QString path = WorkDirectory() + QStringLiteral("/file");
    WriteAll(path, before);
    const QByteArray keyBytes = AsBytes(KeyTextBytes(key));
    Check(keyBytes.size() <= kMaxKeyLength, "a key is at most 255 bytes");
    FillKeyCheck(AsSecret(keyBytes));

    const FakeWindow first = RunOn(path, key, backup);
    const QByteArray after = ReadAll(path);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(before.constData());
    const bool marked = HasMarker(bytes, before.size());

    bool backupDue = false;
    if (const QString refusal = KeyTextRefusal(key); !refusal.isEmpty()) {
        Check(first.messages == QStringList{refusal}, "a key Windows-1251 cannot hold is refused");
        Check(after == before, "a file with a refused key is unchanged");
    } else if (!SizeAccepted(before.size(), marked)) {
        Check(first.messages == QStringList{QStringLiteral("Файл пуст или превышено ограничение 512 kb")},
              "an empty or oversized file is refused");
        Check(after == before, "a refused file is unchanged");
    } else if (marked && (before.size() < kHeaderLength || !KeyCheckMatches(bytes))) {
        Check(first.messages == QStringList{QStringLiteral("Неверный ключ")}, "a wrong key is refused");
        Check(after == before, "a file with a wrong key is unchanged");
    } else if (marked) {
        Check(first.messages.isEmpty(), "a matching key decrypts silently");
        Check(after == Keystream(keyBytes, before.mid(kHeaderLength)), "decryption drops the header");
    } else {
        Check(first.messages.isEmpty(), "a plain file encrypts silently");
        std::uint8_t header[kHeaderLength];
        WriteHeader(header);
        const QByteArray expected =
            QByteArray(reinterpret_cast<const char*>(header), kHeaderLength) + Keystream(keyBytes, before);
        Check(after == expected, "encryption writes header + payload");
        backupDue = backup;
        if (backupDue)
            Check(ReadAll(BackupPath(path)) == before, "the backup holds the plain bytes");

        const FakeWindow second = RunOn(path, key, false);
        Check(second.messages.isEmpty(), "the same key decrypts");
        Check(ReadAll(path) == before, "decrypting restores the plain file");
    }

    Check(Entries() == (backupDue ? QStringList{QStringLiteral("file"), QStringLiteral("file.bak")}
                                  : QStringList{QStringLiteral("file")}),
          "nothing but the file and its due backup is left");
    ::unlink(QFile::encodeName(path).constData());
    ::unlink(QFile::encodeName(BackupPath(path)).constData());
    return 0;
}
