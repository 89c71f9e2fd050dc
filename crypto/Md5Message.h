// The MD5 digest of a message given in pieces of any length, as they are read:
// whole 64-byte blocks go through the block function at once, the rest waits
// for the next piece, and the padding of RFC 1321 closes the message.
#pragma once

#include "md5.h"

#include <cstddef>
#include <cstdint>

class MD5Message {
public:
    void add(const std::uint8_t* bytes, std::size_t length);
    // The last bytes, then the padding: one or two blocks. The chaining words
    // are the digest.
    MD5State finish();

private:
    static constexpr std::size_t kBlock = 64;
    MD5State state_ = MD5InitialState();
    std::uint64_t size_ = 0;
    std::uint8_t tail_[kBlock] = {};
    std::size_t held_ = 0;
};

// The word's four bytes in little-endian order, two hexadecimal digits each,
// upper-case or lower-case, into out[0..8): 0x98500190 gives "90015098".
void MD5WordDigits(std::uint32_t word, bool upperCase, char* out);
