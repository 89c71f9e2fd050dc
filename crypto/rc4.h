// RC4 (ARCFOUR) keystream over one process-wide state.
//
// The key is a short string: Key[0] is the length L, Key[1..L] the key bytes.
// No initial keystream bytes are dropped, so the output is the published RC4
// keystream and files encrypted by any other build decrypt here.
#pragma once

#include <cstdint>

// I, J and the entries of S each hold a byte value (0 to 255) but are kept in
// 32-bit words. The state goes through memory between calls, once per byte of
// a file; x86-64 cores hand a stored word straight on to the next load of it,
// while a stored byte takes the slower forwarding path every time: byte fields
// make the keystream about half as slow again.
//
// Next always equals S[(I + 1) mod 256], the entry the following byte starts
// from. Each byte loads it for the byte after before its own exchange, so that
// the step from one byte's J to the next waits for no store of the exchange;
// the exchange changes that entry only when the new J lands on it (about once
// in 256 bytes), and then the value just stored there is taken instead.
struct RC4State {
    std::uint32_t I;
    std::uint32_t J;
    std::uint32_t Next;
    std::uint32_t S[256];
};

// The one cipher state; keying again discards it. Used from the UI thread only.
// Whoever keys it wipes it when done (WipeSecret): it holds the key schedule.
extern RC4State RC4Cipher;

// Resets and keys the state. A length byte of 0 is taken as the single key
// byte 0 rather than dividing by zero; the run never passes an empty key.
void RC4Init(const std::uint8_t* Key);

// Advances the keystream by one byte and returns B XOR that byte.
// Inline because RC4CryptBytes calls it for every byte outside its words (all
// of them on other processors than x86-64), and a call and return add about a
// fifth to the cipher's own work.
inline std::uint8_t RC4CryptByte(std::uint8_t B)
{
    RC4State& c = RC4Cipher;
    const std::uint32_t i = (c.I + 1) & 0xFF;
    const std::uint32_t si = c.Next;
    const std::uint32_t j = (c.J + si) & 0xFF;
    const std::uint32_t sj = c.S[j];
    const std::uint32_t after = (i + 1) & 0xFF;
    std::uint32_t next = c.S[after];
    c.S[i] = sj;
    c.S[j] = si;
    if (j == after) [[unlikely]] {
        next = si;
        // Keeps this a branch: as a conditional move the comparison with J
        // would stand between one byte's J and the next again, and cost more
        // than the rare mispredicted branch.
        asm volatile("" : "+r"(next));
    }
    c.Next = next;
    c.I = i;
    c.J = j;
    return static_cast<std::uint8_t>(B ^ c.S[(si + sj) & 0xFF]);
}

// RC4CryptByte over count bytes in place, in order: the same bytes out and
// the same state after as count calls of it, but on x86-64 eight bytes at a
// time from where I + 1 is a multiple of 8. The RC4 run's loop over a piece.
void RC4CryptBytes(std::uint8_t* bytes, std::int64_t count);
