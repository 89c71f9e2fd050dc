// The digest text and the padding, as plain functions.
#include "DigestText.h"
#include "Md5Padding.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DigestWordHex, WritesTheWordsBytesLowestFirstInUpperCase)
{
    struct Case {
        std::uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {0x98500190u, "90015098"}, // A for "abc"
        {0x0A0B0C0Du, "0D0C0B0A"}, // pairs reversed, not digits
        {0x00000001u, "01000000"}, // leading zeros kept
        {0x00000000u, "00000000"}, {0xFFFFFFFFu, "FFFFFFFF"}, {0xABCDEF12u, "12EFCDAB"}, // upper case
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestWordHex(c.word), QString::fromLatin1(c.text)) << std::hex << c.word;
}

TEST(DigestText, IsTheRfc1321DigestInGroupsOfEight)
{
    // RFC 1321, appendix A.5: MD5 ("abc") = 900150983cd24fb0d6963f7d28e17f72,
    // whose chaining words are these.
    EXPECT_EQ(DigestText(0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u),
              QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"));
}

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
