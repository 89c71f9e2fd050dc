// What the MD5 tests compare against: OpenSSL's digest of the same bytes or a
// published one, and the chaining words read out as the 16 digest bytes,
// lowest byte of A first.
#pragma once

#include "md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 16>;

inline Digest OpenSSLDigest(const Bytes& message)
{
    Digest out;
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_md5(), nullptr), 1);
    EXPECT_EQ(length, 16u);
    return out;
}

inline Digest DigestBytes(const MD5State& state)
{
    const std::uint32_t words[4] = {state.A, state.B, state.C, state.D};
    Digest out;
    for (std::size_t n = 0; n < 16; ++n)
        out[n] = static_cast<std::uint8_t>(words[n / 4] >> (8 * (n % 4)));
    return out;
}

// A digest written as md5sum and RFC 1321 write it, 32 hex digits.
inline Digest FromHex(const std::string& hex)
{
    Digest out{};
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * n, 2), nullptr, 16));
    return out;
}

// Four bytes from each draw: the megabyte messages stay quick under the sanitizers.
inline Bytes RandomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes out(n);
    for (std::size_t at = 0; at < n; at += 4) {
        const auto word = static_cast<std::uint32_t>(rng());
        for (std::size_t k = 0; k < 4 && at + k < n; ++k)
            out[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return out;
}
