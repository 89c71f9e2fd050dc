// The digest text: the chaining words as the window shows them.
#include "DigestText.h"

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

} // namespace
