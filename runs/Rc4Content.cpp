#include "Rc4Content.h"

#include "ChosenFile.h"
#include "EncryptedFile.h"
#include "KeyCheck.h"
#include "KeyText.h"
#include "Refusal.h"
#include "Said.h"
#include "rc4.h"

#include <cstdint>

namespace {

std::uint8_t* Bytes(QByteArray& bytes)
{
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

void Crypt(const QByteArray& keyBytes, std::uint8_t* data, std::int64_t size)
{
    const ShortString key = KeyShortString(keyBytes);
    RC4Init(key.data());
    RC4CryptBytes(data, size);
}

} // namespace

QString NotEncrypted()
{
    return Said("runs", "файл не зашифрован");
}

QString ReadEncrypted(ChosenFile& file, const QByteArray& keyBytes, QByteArray& plain)
{
    const std::int64_t size = file.size();
    // Only the marker of a file too large to be decrypted is read: it decides
    // which refusal is the right one.
    QByteArray content(size <= kMaxEncryptedSize ? size : kMarkerLength, '\0');
    if (size <= kMaxEncryptedSize) {
        file.readAll(Bytes(content));
    } else {
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(kMarkerLength)) {
            const std::size_t n =
                file.read(Bytes(content) + got, static_cast<std::size_t>(kMarkerLength) - got);
            if (n == 0)
                break;
            got += n;
        }
        content.truncate(static_cast<qsizetype>(got));
    }
    if (!HasMarker(Bytes(content), content.size()))
        return NotEncrypted();
    if (!SizeAccepted(size, true))
        return SizeRefusal(size, true).meant;
    FillKeyCheck(keyBytes);
    if (size < kHeaderLength || !KeyCheckMatches(Bytes(content)))
        return WrongKeyRefusal().meant;
    Crypt(keyBytes, Bytes(content) + kHeaderLength, size - kHeaderLength);
    plain = content.sliced(kHeaderLength);
    content.fill('\0');
    return QString();
}

QByteArray Encrypted(const QByteArray& plain, const QByteArray& keyBytes)
{
    QByteArray file(kHeaderLength + plain.size(), '\0');
    FillKeyCheck(keyBytes);
    WriteHeader(Bytes(file));
    std::copy(plain.cbegin(), plain.cend(), file.begin() + kHeaderLength);
    Crypt(keyBytes, Bytes(file) + kHeaderLength, plain.size());
    return file;
}
