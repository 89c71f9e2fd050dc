#include "rc4.h"

#include <utility>

RC4State RC4Cipher;

void RC4Init(const std::uint8_t* Key)
{
    std::uint8_t key[256];
    const unsigned length = Key[0];
    for (unsigned n = 0; n <= length; ++n)
        key[n] = Key[n];

    RC4Cipher.I = 0;
    RC4Cipher.J = 0;
    for (unsigned k = 0; k < 256; ++k)
        RC4Cipher.S[k] = static_cast<std::uint8_t>(k);

    std::uint8_t K[256];
    for (unsigned n = 0; n < 256; ++n)
        K[n] = length == 0 ? 0 : key[1 + n % length];

    std::uint8_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + K[n] + RC4Cipher.S[n]);
        std::swap(RC4Cipher.S[n], RC4Cipher.S[j]);
    }
}

std::uint8_t RC4CryptByte(std::uint8_t B)
{
    const std::uint8_t i = static_cast<std::uint8_t>(RC4Cipher.I + 1);
    const std::uint8_t si = RC4Cipher.S[i];
    const std::uint8_t j = static_cast<std::uint8_t>(RC4Cipher.J + si);
    const std::uint8_t sj = RC4Cipher.S[j];
    RC4Cipher.S[i] = sj;
    RC4Cipher.S[j] = si;
    RC4Cipher.I = i;
    RC4Cipher.J = j;
    return static_cast<std::uint8_t>(B ^ RC4Cipher.S[static_cast<std::uint8_t>(si + sj)]);
}
