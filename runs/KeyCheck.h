// The ten key check bytes that follow the marker of an encrypted file. They let
// a wrong key be refused before anything is written; being digit sums, they
// cannot tell apart characters whose codes have equal digit sums (65 and 56).
#pragma once

#include "SecretBytes.h"

#include <cstdint>

inline constexpr int kKeyCheckLength = 10;

// The key check of the current run, all zeros past the end of a short key.
extern std::uint8_t KeyCheck[kKeyCheckLength];

// The check byte of one key character code: the sum of the first three decimal
// digits of its code written with one "0" appended when below 100. For codes 10
// to 255 that is the code's digit sum (1 to 19); a code below 10 gives itself,
// so only a key that ends early leaves a 0.
std::uint8_t KeyCheckByte(std::uint8_t C);

// Zeroes KeyCheck and fills it from the first ten key bytes.
void FillKeyCheck(const SecretBytes& keyBytes);
