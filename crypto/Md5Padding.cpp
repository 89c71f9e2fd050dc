#include "Md5Padding.h"

std::uint32_t MD5PaddingLength(std::uint64_t size)
{
    // Unsigned arithmetic keeps the second form defined for sizes near 2^64;
    // either way the result is 1 to 64.
    const std::uint64_t p = size < 56 ? 56 - size : ((size - 56) / 64) * 64 + 120 - size;
    return static_cast<std::uint32_t>(p);
}

MD5Padding MD5PaddingFor(std::uint64_t size)
{
    MD5Padding padding;
    const std::uint32_t p = MD5PaddingLength(size);
    padding.bytes[0] = 0x80;
    const std::uint64_t bits = size * 8;
    for (std::size_t i = 0; i < 8; ++i)
        padding.bytes[p + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    padding.length = p + 8;
    return padding;
}
