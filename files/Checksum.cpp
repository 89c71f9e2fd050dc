#include "Checksum.h"

#include <cstring>

namespace {

constexpr qsizetype kWord = 8;

} // namespace

// A word at a time, mixed as FNV-1a mixes bytes (a byte at a time cost the
// rewrite in place a tenth of its time on a 512 KB file), the last few bytes
// one by one.
std::uint64_t Checksum(const char* data, qsizetype size)
{
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t hash = 14695981039346656037ull;
    qsizetype n = 0;
    for (; n + kWord <= size; n += kWord) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + n, sizeof word);
        hash = (hash ^ word) * kPrime;
        hash ^= hash >> 32;
    }
    for (; n < size; ++n)
        hash = (hash ^ static_cast<unsigned char>(data[n])) * kPrime;
    return hash;
}
