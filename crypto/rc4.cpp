/*
 * Keys the one shared RC4Cipher and runs bytes through it in place: RC4Init comes first, then each
 * RC4CryptBytes call carries on where the last stopped.
 */
#include "rc4.h"

#include "Rc4Words.h"
#include "SecretBytes.h"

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
    for (std::uint32_t k = 0; k < 256; ++k)
        RC4Cipher.S[k] = k;

    std::uint8_t K[256];
    // A key of length zero is caught here, before the modulo would divide by it.
    for (unsigned n = 0; n < 256; ++n)
        K[n] = length == 0 ? 0 : key[1 + n % length];

    std::uint32_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
        j = (j + K[n] + RC4Cipher.S[n]) & 0xFF;
        std::swap(RC4Cipher.S[n], RC4Cipher.S[j]);
    }
    RC4Cipher.Next = RC4Cipher.S[1];
    // Both hold the key, and the stack they are on is used again.
    WipeSecret(key, sizeof key);
    WipeSecret(K, sizeof K);
}

void RC4CryptBytes(std::uint8_t* bytes, std::int64_t count)
{
    RC4CryptBytesPlaced<0>(bytes, count);
}
