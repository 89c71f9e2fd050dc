// RC4 (ARCFOUR) keystream over one process-wide state.
//
// The key is a short string: Key[0] is the length L, Key[1..L] the key bytes.
// No initial keystream bytes are dropped, so the output is the published RC4
// keystream and files encrypted by any other build decrypt here.
#pragma once

#include <cstdint>

struct RC4State {
    std::uint8_t I;
    std::uint8_t J;
    std::uint8_t S[256];
};

// The one cipher state; keying again discards it. Used from the UI thread only.
extern RC4State RC4Cipher;

// Resets and keys the state. A length byte of 0 is taken as the single key
// byte 0 rather than dividing by zero; the run never passes an empty key.
void RC4Init(const std::uint8_t* Key);

// Advances the keystream by one byte and returns B XOR that byte.
std::uint8_t RC4CryptByte(std::uint8_t B);
