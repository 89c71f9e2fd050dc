// The key check bytes: the check byte of each key character, the ten of a key,
// and the header that carries them.
#include "KeyCheck.h"
#include "EncryptedFile.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

using namespace rc4test;

namespace {

TEST(KeyCheck, CheckByteOfCharacterCodes)
{
    // Code, check byte: the digits of the code, "0" appended below 100, first three summed.
    const std::pair<unsigned, unsigned> table[] = {
        {0, 0},   {9, 9},   {10, 1},  {56, 11},  {65, 11},  {79, 16},
        {97, 16}, {99, 18}, {100, 1}, {199, 19}, {255, 12}, {1, 1},
    };
    for (const auto& [code, check] : table)
        EXPECT_EQ(KeyCheckByte(static_cast<std::uint8_t>(code)), check) << "code " << code;

    // From 10 on, the digit sum: never 0, so a 0 marks the end of a short key.
    for (unsigned code = 10; code <= 255; ++code) {
        EXPECT_EQ(KeyCheckByte(static_cast<std::uint8_t>(code)), ReferenceCheckByte(code)) << "code " << code;
        EXPECT_GE(KeyCheckByte(static_cast<std::uint8_t>(code)), 1);
        EXPECT_LE(KeyCheckByte(static_cast<std::uint8_t>(code)), 19);
    }
}

TEST(KeyCheck, FilledFromTheFirstTenKeyBytesZerosAfterAShortKey)
{
    std::fill(std::begin(KeyCheck), std::end(KeyCheck), std::uint8_t{0x55});
    FillKeyCheck(AsSecret("\xEF\xE0\xF0"_b)); // "пар": 239, 224, 240
    const std::uint8_t shortKey[kKeyCheckLength] = {14, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(KeyCheck), std::end(KeyCheck), shortKey));

    FillKeyCheck(AsSecret("0123456789ABCDEF"_b));
    const std::uint8_t longKey[kKeyCheckLength] = {12, 13, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(std::equal(std::begin(KeyCheck), std::end(KeyCheck), longKey));

    std::uint8_t header[kHeaderLength];
    WriteHeader(header);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(header), kHeaderLength),
              ReferenceHeader("0123456789ABCDEF"_b));
    EXPECT_TRUE(KeyCheckMatches(header));
    header[12] ^= 1;
    EXPECT_FALSE(KeyCheckMatches(header));
}

} // namespace
