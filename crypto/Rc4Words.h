// RC4CryptBytes's body, with the start of its x86-64 loop placed LoopPad bytes
// past a 64-byte boundary. The program uses LoopPad 0 (rc4.cpp); the benchmark
// builds the same loop at other places, to show that its speed does not depend
// on where the linker puts it.
#pragma once

#include "rc4.h"

#include <cstdint>

#if defined(__x86_64__)
// One byte of a word, with x the I of the word's first byte (a multiple of 8,
// so that x + k never wraps below x + 8) and tx the register holding this
// byte's S[I]. readNext loads the following byte's S[I + 1] into the other
// register before this byte's exchange stores anything: a load placed after the
// store to S[J] must wait for it, or be let run ahead on the processor's guess,
// which it makes by the load's code address: the same code ran at anywhere from
// three quarters of OpenSSL's speed to one and a half times it, depending on
// where it landed. Read first, the entry is stale only when the new J is I + 1
// (about once in 256 bytes): then the exchange put this byte's S[I] there, and
// the branch out of the loop (isNext, to label fix) takes that instead. Both
// sums are 8-bit adds into registers that hold values below 256, so they need
// no masking. The keystream byte goes into the low byte of ks, which turns by a
// byte each time: after eight bytes, byte k sits in bits 8k to 8k + 7, ready to
// XOR with the word.
// clang-format off
#define RC4_WORD_BYTE(k, tx, readNext, isNext, fix)         \
    "addb %b[" tx "], %b[j]\n\t"                            \
    readNext                                                \
    "movl (%[s],%[j],4), %k[sj]\n\t"                        \
    "movl %k[" tx "], (%[s],%[j],4)\n\t"                    \
    "movl %k[sj], " #k "*4(%[s],%[x],4)\n\t"                \
    isNext                                                  \
    "je " #fix "f\n"                                        \
    #fix "0:\n\t"                                           \
    "addb %b[" tx "], %b[sj]\n\t"                           \
    "movb (%[s],%[sj],4), %b[ks]\n\t"                       \
    "rorq $8, %[ks]\n\t"
#define RC4_READ_AT(k, next) "movl " #k "*4(%[s],%[x],4), %k[" next "]\n\t"
#define RC4_IS_AT(k) "leal " #k "(%[x]), %k[sum]\n\t" "cmpl %k[sum], %k[j]\n\t"
// Out of the loop: the entry read ahead is this byte's S[I], then back.
#define RC4_FIX(fix, tx, tnext) #fix ":\n\t" "movl %k[" tx "], %k[" tnext "]\n\t" "jmp " #fix "0b\n\t"
// clang-format on
#endif

template <int LoopPad> void RC4CryptBytesPlaced(std::uint8_t* bytes, std::int64_t count)
{
    static_assert(LoopPad >= 0 && LoopPad < 64);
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
        std::uint64_t tb, sj, x8, sum;
        std::uint64_t ks = 0;
        // clang-format off
        asm("jmp 1f\n\t"
            ".p2align 6\n\t"
            ".rept %c[pad]\n\tnop\n\t.endr\n"
            "1:\n\t"
            "movl %k[x], %k[x8]\n\t"
            "addb $8, %b[x8]\n\t"
            RC4_WORD_BYTE(0, "ta", RC4_READ_AT(1, "tb"), RC4_IS_AT(1), 20)
            RC4_WORD_BYTE(1, "tb", RC4_READ_AT(2, "ta"), RC4_IS_AT(2), 21)
            RC4_WORD_BYTE(2, "ta", RC4_READ_AT(3, "tb"), RC4_IS_AT(3), 22)
            RC4_WORD_BYTE(3, "tb", RC4_READ_AT(4, "ta"), RC4_IS_AT(4), 23)
            RC4_WORD_BYTE(4, "ta", RC4_READ_AT(5, "tb"), RC4_IS_AT(5), 24)
            RC4_WORD_BYTE(5, "tb", RC4_READ_AT(6, "ta"), RC4_IS_AT(6), 25)
            RC4_WORD_BYTE(6, "ta", RC4_READ_AT(7, "tb"), RC4_IS_AT(7), 26)
            RC4_WORD_BYTE(7, "tb", "movl (%[s],%[x8],4), %k[ta]\n\t", "cmpl %k[x8], %k[j]\n\t", 27)
            "xorq (%[at]), %[ks]\n\t"
            "movq %[ks], (%[at])\n\t"
            "movl %k[x8], %k[x]\n\t"
            "addq $8, %[at]\n\t"
            "decq %[words]\n\t"
            "jnz 1b\n\t"
            "jmp 9f\n\t"
            RC4_FIX(20, "ta", "tb")
            RC4_FIX(21, "tb", "ta")
            RC4_FIX(22, "ta", "tb")
            RC4_FIX(23, "tb", "ta")
            RC4_FIX(24, "ta", "tb")
            RC4_FIX(25, "tb", "ta")
            RC4_FIX(26, "ta", "tb")
            RC4_FIX(27, "tb", "ta")
            "9:\n\t"
            : [x] "+r"(x), [j] "+r"(j), [ta] "+r"(ta), [tb] "=&r"(tb), [sj] "=&r"(sj), [x8] "=&r"(x8),
              [sum] "=&r"(sum), [ks] "+r"(ks), [at] "+r"(at), [words] "+r"(words)
            : [s] "r"(RC4Cipher.S), [pad] "i"(LoopPad)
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
