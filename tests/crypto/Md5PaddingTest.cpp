// The padding the MD5 run appends to the message in its scratch file, as a
// plain function of the message's size.
#include "Md5Padding.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

TEST(MD5Padding, LengthAndBytesFollowRfc1321ForAnySize)
{
    struct Case {
        std::uint64_t size;
        std::uint32_t p;
    };
    const Case cases[] = {
        {0, 56},
        {1, 55},
        {55, 1},
        {56, 64},
        {63, 57},
        {64, 56},
        {119, 1},
        {120, 64},
        {121, 63},
        // Where the bit length passes 32 bits, and sizes no test file could have.
        {(std::uint64_t(1) << 29), 56},
        {(std::uint64_t(1) << 32) - 1, 57},
        {5 * (std::uint64_t(1) << 30) + 7, 49},
        {(std::uint64_t(1) << 61) + 3, 53},
        {~std::uint64_t(0), 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(MD5PaddingLength(c.size), c.p);
        EXPECT_EQ((c.size + c.p) % 64, 56u);

        const MD5Padding padding = MD5PaddingFor(c.size);
        ASSERT_EQ(padding.length, c.p + 8);
        EXPECT_EQ(padding.bytes[0], 0x80);
        for (std::size_t i = 1; i < c.p; ++i)
            ASSERT_EQ(padding.bytes[i], 0) << i;
        // The length in bits, little-endian, modulo 2^64 (RFC 1321, 3.2).
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 8; ++i)
            bits |= std::uint64_t(padding.bytes[c.p + i]) << (8 * i);
        EXPECT_EQ(bits, c.size * 8);
    }
    // 5 GiB + 7 bytes are 0xA_0000_0038 bits: the fifth byte must be there.
    const MD5Padding big = MD5PaddingFor(5 * (std::uint64_t(1) << 30) + 7);
    const std::uint8_t field[8] = {0x38, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(big.bytes[49 + i], field[i]) << i;
    // 2^61 + 3 bytes wrap to 24 bits.
    EXPECT_EQ(MD5PaddingFor((std::uint64_t(1) << 61) + 3).bytes[53], 24);
}

} // namespace
