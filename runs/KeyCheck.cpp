/*
 * Reduces key bytes to digit sums in one global array, which each call of FillKeyCheck overwrites.
 */
#include "KeyCheck.h"

#include <algorithm>
#include <iterator>
#include <string>

std::uint8_t KeyCheck[kKeyCheckLength];

std::uint8_t KeyCheckByte(std::uint8_t C)
{
    std::string digits = std::to_string(C);
    // 65 becomes "650" and sums to 11; the zero adds nothing.
    if (C < 100)
        digits += '0';
    unsigned sum = 0;
    for (std::size_t n = 0; n < std::min<std::size_t>(digits.size(), 3); ++n)
        sum += static_cast<unsigned>(digits[n] - '0');
    return static_cast<std::uint8_t>(sum);
}

void FillKeyCheck(const SecretBytes& keyBytes)
{
    // A shorter key would otherwise keep the previous key's tail.
    std::fill(std::begin(KeyCheck), std::end(KeyCheck), std::uint8_t{0});
    const std::size_t count = std::min<std::size_t>(keyBytes.size(), kKeyCheckLength);
    for (std::size_t n = 0; n < count; ++n)
        KeyCheck[n] = KeyCheckByte(keyBytes.data()[n]);
}
