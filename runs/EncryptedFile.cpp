/*
 * Tests and writes the 13 bytes in front of the payload; FillKeyCheck must have run before the key
 * check is written or compared.
 */
#include "EncryptedFile.h"

#include <algorithm>
#include <iterator>

bool HasMarker(const std::uint8_t* data, std::int64_t size)
{
    // The size is tested first, so a two-byte file is not read past its end.
    return size >= kMarkerLength && std::equal(std::begin(kMarker), std::end(kMarker), data);
}

bool SizeAccepted(std::int64_t size, bool marked)
{
    return size >= 1 && size <= (marked ? kMaxEncryptedSize : kMaxPlainSize);
}

void WriteHeader(std::uint8_t* header)
{
    std::copy(std::begin(kMarker), std::end(kMarker), header);
    std::copy(std::begin(KeyCheck), std::end(KeyCheck), header + kMarkerLength);
}

bool KeyCheckMatches(const std::uint8_t* header)
{
    return std::equal(std::begin(KeyCheck), std::end(KeyCheck), header + kMarkerLength);
}
