// The MD5 block function over lanes of vector registers: lane k compresses
// count blocks, consecutive from blocks[k] on, into *states[k]. Only the lanes
// whose bit is set in busy are read or written. The lanes are those of one
// vector (8 with AVX2, 4 with SSE2) while busy has no higher bit, of two
// vectors compressed side by side otherwise; with AVX-512, of one 128-bit
// vector up to 4 lanes, one 256-bit vector up to 8, one 512-bit one up to 16.
// x86-64 only; MD5Lanes calls them where MD5LaneKindRuns says the processor
// has them.
#pragma once

#include "md5.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
void MD5TransformLanesSSE2(MD5State* const states[8], const std::uint8_t* const blocks[8], std::size_t count,
                           unsigned busy);
// Built for AVX2 alone, so that the rest of the program runs on processors
// without it.
void MD5TransformLanesAVX2(MD5State* const states[16], const std::uint8_t* const blocks[16],
                           std::size_t count, unsigned busy);
// Built for AVX512F and AVX512VL alone, in the same way.
void MD5TransformLanesAVX512(MD5State* const states[16], const std::uint8_t* const blocks[16],
                             std::size_t count, unsigned busy);
#endif
