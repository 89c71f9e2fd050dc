// The encrypted file: the marker "#$#", the ten key check bytes, then the plain
// bytes XORed with the RC4 keystream. No length, version or checksum: the
// marker alone says that a file is encrypted.
#pragma once

#include "KeyCheck.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kMarker[3] = {'#', '$', '#'};
inline constexpr std::int64_t kMarkerLength = 3;
inline constexpr std::int64_t kHeaderLength = kMarkerLength + kKeyCheckLength; // 13

// The largest plain file encrypted (512 KB), and the largest encrypted file
// decrypted: every file this program writes can be decrypted again.
inline constexpr std::int64_t kMaxPlainSize = 524288;
inline constexpr std::int64_t kMaxEncryptedSize = kMaxPlainSize + kHeaderLength;

// True when the first bytes of data are the marker.
bool HasMarker(const std::uint8_t* data, std::int64_t size);

// Whether a file of this size is worked on: 1 to 512 KB when plain; when marked,
// up to 512 KB plus a header (a marked file too short for a header is then
// refused by its key check).
bool SizeAccepted(std::int64_t size, bool marked);

// Writes the marker and KeyCheck into header[0..13).
void WriteHeader(std::uint8_t* header);

// True when the key check bytes of a whole header equal KeyCheck.
bool KeyCheckMatches(const std::uint8_t* header);
