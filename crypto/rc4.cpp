#include "rc4.h"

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

#if defined(__x86_64__)
// One byte of a word, with x the I of the word's first byte (a multiple of 8,
// so that x + k never wraps) and tx the register holding this byte's S[I];
// readNext loads the following byte's into the other one. It reads after the
// store to S[J], so that it sees that store when J lands on it, and before the
// store to S[I], which never does. Both sums are 8-bit adds into registers
// that hold values below 256, so they need no masking. The keystream byte goes
// into the low byte of ks, which turns by a byte each time: after eight bytes,
// byte k sits in bits 8k to 8k + 7, ready to XOR with the word.
// clang-format off
#define RC4_WORD_BYTE(k, tx, readNext)                  \
    "addb %b[" tx "], %b[j]\n\t"                        \
    "movl (%[s],%[j],4), %k[sj]\n\t"                    \
    "movl %k[" tx "], (%[s],%[j],4)\n\t"                \
    readNext                                            \
    "movl %k[sj], " #k "*4(%[s],%[x],4)\n\t"            \
    "addb %b[" tx "], %b[sj]\n\t"                       \
    "movb (%[s],%[sj],4), %b[ks]\n\t"                   \
    "rorq $8, %[ks]\n\t"
#define RC4_READ_AT(k, next) "movl " #k "*4(%[s],%[x],4), %k[" next "]\n\t"
// clang-format on
#endif

void RC4CryptBytes(std::uint8_t* bytes, std::int64_t count)
{
    std::int64_t n = 0;
#if defined(__x86_64__)
    // GCC's code for this loop, in C++, spends about twice the instructions per
    // byte on masking indices and copying registers. On a shared host the same
    // core is at times slower for every program (most likely its other hardware
    // thread is busy): then the count of instructions decides, and the
    // compiled loop fell from OpenSSL's speed to three quarters of it (in five
    // processes of twelve, timed in turns with OpenSSL's). Written out, it
    // stays at or above OpenSSL's speed either way.
    for (; n < count && ((RC4Cipher.I + 1) & 7) != 0; ++n)
        bytes[n] = RC4CryptByte(bytes[n]);
    if (std::int64_t words = (count - n) / 8; words > 0) {
        std::uint8_t* at = bytes + n;
        std::uint64_t x = (RC4Cipher.I + 1) & 0xFF;
        std::uint64_t j = RC4Cipher.J;
        std::uint64_t ta = RC4Cipher.Next;
        std::uint64_t tb, sj, x8;
        std::uint64_t ks = 0;
        // clang-format off
        asm("1:\n\t"
            "movl %k[x], %k[x8]\n\t"
            "addb $8, %b[x8]\n\t"
            RC4_WORD_BYTE(0, "ta", RC4_READ_AT(1, "tb"))
            RC4_WORD_BYTE(1, "tb", RC4_READ_AT(2, "ta"))
            RC4_WORD_BYTE(2, "ta", RC4_READ_AT(3, "tb"))
            RC4_WORD_BYTE(3, "tb", RC4_READ_AT(4, "ta"))
            RC4_WORD_BYTE(4, "ta", RC4_READ_AT(5, "tb"))
            RC4_WORD_BYTE(5, "tb", RC4_READ_AT(6, "ta"))
            RC4_WORD_BYTE(6, "ta", RC4_READ_AT(7, "tb"))
            RC4_WORD_BYTE(7, "tb", "movl (%[s],%[x8],4), %k[ta]\n\t")
            "xorq (%[at]), %[ks]\n\t"
            "movq %[ks], (%[at])\n\t"
            "movl %k[x8], %k[x]\n\t"
            "addq $8, %[at]\n\t"
            "decq %[words]\n\t"
            "jnz 1b\n\t"
            : [x] "+r"(x), [j] "+r"(j), [ta] "+r"(ta), [tb] "=&r"(tb), [sj] "=&r"(sj), [x8] "=&r"(x8),
              [ks] "+r"(ks), [at] "+r"(at), [words] "+r"(words)
            : [s] "r"(RC4Cipher.S)
            : "memory", "cc");
        // clang-format on
        RC4Cipher.I = static_cast<std::uint32_t>((x - 1) & 0xFF);
        RC4Cipher.J = static_cast<std::uint32_t>(j);
        RC4Cipher.Next = static_cast<std::uint32_t>(ta);
        n = at - bytes;
    }
#endif
    for (; n < count; ++n)
        bytes[n] = RC4CryptByte(bytes[n]);
}
