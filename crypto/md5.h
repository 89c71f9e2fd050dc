// The MD5 compression function of RFC 1321 over one process-wide state.
//
// Only whole 64-byte blocks are taken: the caller pads the message and appends
// its length, then feeds the blocks in order.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5State {
    std::uint32_t A;
    std::uint32_t B;
    std::uint32_t C;
    std::uint32_t D;
};

// The one digest state. Plain routines over one state, as the cipher has them
// too, are the interface the program was designed with: each run initialises
// the state again. Used from the UI thread only.
extern MD5State MD5Chain;

void MD5Init();
void MD5Transform(const std::uint8_t* Block); // Block: 64 bytes
void MD5Digest(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D);

// The same compression over a state of the caller's, for the command line,
// which digests several files at once on threads of its own. MD5Transform is
// this on MD5Chain.
MD5State MD5InitialState();
void MD5Transform(MD5State& state, const std::uint8_t* Block);
// count consecutive blocks at Blocks, faster than as many calls of the above.
void MD5Transform(MD5State& state, const std::uint8_t* Blocks, std::size_t count);
