/*
 * Carries an MD5 state across pieces of one message. Each add() leaves held_ below 64, and
 * finish() relies on that to fit tail and padding into two blocks. The padding goes into state_
 * itself, so an object serves one message.
 */
#include "Md5Message.h"

#include "Md5Padding.h"

#include <algorithm>
#include <cstring>

void MD5Message::add(const std::uint8_t* bytes, std::size_t length)
{
    size_ += length;
    if (held_ > 0) {
        const std::size_t taken = std::min(length, kBlock - held_);
        std::memcpy(tail_ + held_, bytes, taken);
        held_ += taken;
        bytes += taken;
        length -= taken;
        if (held_ < kBlock)
            return;
        MD5Transform(state_, tail_);
        held_ = 0;
    }
    // With 70 bytes left, whole is 64: one block is hashed straight from the input and 6 bytes
    // wait in tail_.
    const std::size_t whole = length - length % kBlock;
    MD5Transform(state_, bytes, whole / kBlock);
    held_ = length - whole;
    std::memcpy(tail_, bytes + whole, held_);
}

MD5State MD5Message::finish()
{
    std::uint8_t last[2 * kBlock] = {};
    std::memcpy(last, tail_, held_);
    // At size_ 60, held_ is 60 and the padding 68 bytes: 128 together, two blocks.
    const MD5Padding padding = MD5PaddingFor(size_);
    std::memcpy(last + held_, padding.bytes.data(), padding.length);
    MD5Transform(state_, last, (held_ + padding.length) / kBlock);
    return state_;
}

void MD5WordDigits(std::uint32_t word, bool upperCase, char* out)
{
    const char* const digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // The digest is written byte by byte from the lowest byte of the word up.
    for (int byte = 0; byte < 4; ++byte) {
        const unsigned value = (word >> (8 * byte)) & 0xFFu;
        out[2 * byte] = digits[value >> 4];
        out[2 * byte + 1] = digits[value & 0x0Fu];
    }
}
