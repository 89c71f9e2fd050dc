#include "Rc4Content.h"

#include "ChosenFile.h"
#include "EncryptedFile.h"
#include "KeyCheck.h"
#include "KeyedCipher.h"
#include "rc4.h"

#include <cstdint>
#include <cstring>

namespace {

void Crypt(const SecretBytes& keyBytes, std::uint8_t* data, std::int64_t size)
{
    const KeyedCipher cipher(keyBytes);
    RC4CryptBytes(data, size);
}

} // namespace

QString NotEncrypted()
{
    return QStringLiteral("файл не зашифрован");
}

QString ReadEncrypted(ChosenFile& file, const SecretBytes& keyBytes, SecretBytes& plain)
{
    // The file is read into plain itself, whose mapping a caller may have
    // from the file before: then it is not mapped again.
    SecretBytes& content = plain;
    content.clear();
    const auto refuse = [&content](const QString& why) {
        content.clear();
        return why;
    };
    const std::int64_t size = file.size();
    // Only the marker of a file too large to be decrypted is read: it decides
    // which refusal is the right one.
    content.resize(static_cast<std::size_t>(size <= kMaxEncryptedSize ? size : kMarkerLength));
    if (size <= kMaxEncryptedSize) {
        file.readAll(content.data());
    } else {
        std::size_t got = 0;
        while (got < content.size()) {
            const std::size_t n = file.read(content.data() + got, content.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        content.resize(got);
    }
    if (!HasMarker(content.data(), static_cast<std::int64_t>(content.size())))
        return refuse(NotEncrypted());
    if (!SizeAccepted(size, true))
        return refuse(QStringLiteral("Файл пуст или превышено ограничение 512 kb"));
    FillKeyCheck(keyBytes);
    if (size < kHeaderLength || !KeyCheckMatches(content.data()))
        return refuse(QStringLiteral("Неверный ключ"));
    // The plain text moves to the front, where it starts on a page as the
    // file's bytes did.
    const auto length = static_cast<std::size_t>(size - kHeaderLength);
    Crypt(keyBytes, content.data() + kHeaderLength, size - kHeaderLength);
    std::memmove(content.data(), content.data() + kHeaderLength, length);
    content.resize(length);
    return QString();
}

SecretBytes Encrypted(const SecretBytes& plain, const SecretBytes& keyBytes)
{
    SecretBytes file(static_cast<std::size_t>(kHeaderLength) + plain.size());
    FillKeyCheck(keyBytes);
    WriteHeader(file.data());
    if (!plain.empty())
        std::memcpy(file.data() + kHeaderLength, plain.data(), plain.size());
    Crypt(keyBytes, file.data() + kHeaderLength, static_cast<std::int64_t>(plain.size()));
    return file;
}
