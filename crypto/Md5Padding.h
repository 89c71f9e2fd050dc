// The RFC 1321 padding that the MD5 run appends to the message in its scratch
// file: 0x80, zero bytes up to 56 mod 64, then the message length in bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// P, 1 to 64: the smallest count with size + P = 56 (mod 64).
std::uint32_t MD5PaddingLength(std::uint64_t size);

struct MD5Padding {
    // 0x80, P - 1 zero bytes, size * 8 as a 64-bit little-endian integer.
    std::array<std::uint8_t, 64 + 8> bytes{};
    std::size_t length = 0; // P + 8, 9 to 72
};

// The bit length is taken modulo 2^64, as RFC 1321 says for longer messages.
MD5Padding MD5PaddingFor(std::uint64_t size);
