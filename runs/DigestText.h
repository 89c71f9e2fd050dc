// The digest as the window shows it: four groups of eight upper-case
// hexadecimal digits, the RFC 1321 digest bytes in their usual order.
#pragma once

#include <QString>

#include <cstdint>

// The word's four bytes in little-endian order, two upper-case digits each:
// 0x98500190 gives "90015098".
QString DigestWordHex(std::uint32_t W);

// "90015098 3CD24FB0 D6963F7D 28E17F72" for the chaining words of "abc".
QString DigestText(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D);
