// Several MD5 messages digested side by side on one core.
//
// MD5 is serial within a message: each step waits for the one before, so one
// message keeps only a sliver of a core's units busy. Independent messages
// can share the work instead: each 32-bit lane of a vector register carries a
// message of its own (8 lanes with AVX2, 4 with SSE2), and one instruction
// advances all of them. One vector of lanes is still bound by the latency of
// the steps' chain, so two vectors go side by side when more lanes are busy
// than one holds: 16 lanes with AVX2, 8 with SSE2, for about the time of 8
// and 4. AVX-512 shortens the chain itself (a rotation and each round
// function in one instruction), in registers as narrow as the busy lanes
// allow. Each lane alone is slower than the scalar block function, so with
// fewer than three messages under way (two with AVX-512) the lanes are
// compressed one after another with it.
//
// A lane goes through these phases:
//
//   Free ──start──► Hungry ──feed / end──► Busy ──run──► Hungry (fed again or ended)
//                                                   └──► Done ──take──► Free
//
// Hungry: the lane's message is open and it has taken every byte given so far;
//         feed() gives it the next bytes, end() says there are no more.
// Busy:   it has whole blocks to compress; run() compresses them.
// Done:   its message is ended and digested; take() hands out the digest.
//
// run() compresses the Busy lanes together and returns as soon as one of them
// needs the caller (it turned Hungry or Done), so that a lane whose file ran
// out takes the next file at once while the others wait in their registers'
// stead only for the time of that call. A typical loop over many files:
//
//   MD5Lanes lanes;
//   for each lane below lanes.width(): start it on a file and feed it a buffer
//   while (any lane is not Free) {
//       lanes.run();
//       for each lane: Hungry → read its file into its buffer, feed() or end();
//                      Done → take() its digest, start() it on the next file.
//   }
//
// The bytes given to feed() are read in place, not copied: they must stay as
// they are until the lane is Hungry again; then its buffer may be refilled.
// The caller's buffers should be aligned to 64 bytes for the kernel's reads
// into them (and the reads that fill them), though any address works.
#pragma once

#include "md5.h"

#include <cstddef>
#include <cstdint>

// How the lanes are compressed together: in AVX2 registers (16 lanes), in SSE2
// ones (8 lanes), by the scalar block function one lane at a time (1 lane), or
// in AVX-512 registers (16 lanes). The benchmarks name the kinds by number.
enum class MD5LaneKind { AVX2, SSE2, Scalar, AVX512 };

// The best kind this processor runs, decided once at run time; Scalar on
// processors other than x86-64. Every kind gives the same digests.
MD5LaneKind MD5BestLaneKind();

// Whether this processor can run the kind (Scalar always).
bool MD5LaneKindRuns(MD5LaneKind kind);

// The number of lanes of the kind: 16, 8 or 1.
int MD5LaneWidth(MD5LaneKind kind);

class MD5Lanes {
public:
    static constexpr int kMaxWidth = 16;
    // Below this many Busy lanes, run() compresses them one after another with
    // the scalar block function, each lane alone being slower than it: three
    // with AVX2 and SSE2; two with AVX-512, whose shorter chain gives two lanes
    // of one vector 1.16 times a scalar stream's bytes per second on Zen 5
    // (two scalar streams one after another: 1.0).
    int fewestForVectors() const { return kind_ == MD5LaneKind::AVX512 ? 2 : 3; }

    enum class Phase { Free, Hungry, Busy, Done };

    // kind must run on this processor (MD5LaneKindRuns).
    explicit MD5Lanes(MD5LaneKind kind = MD5BestLaneKind());

    MD5LaneKind kind() const { return kind_; }
    int width() const { return width_; }
    Phase phase(int lane) const { return lanes_[lane].phase; }

    // Free → Hungry: a new, empty message.
    void start(int lane);
    // Hungry → Busy, or Hungry still when the bytes do not complete a block
    // (then they have been copied and the caller may reuse them at once).
    void feed(int lane, const std::uint8_t* bytes, std::size_t length);
    // Hungry → Busy: the message ends here; its padding follows.
    void end(int lane);
    // Compresses the Busy lanes' blocks until at least one of them has none
    // left; does nothing when no lane is Busy.
    void run();
    // Done → Free: the message's chaining words, its digest.
    MD5State take(int lane);

private:
    static constexpr std::size_t kBlock = 64;

    struct Lane {
        Phase phase = Phase::Free;
        bool ended = false;
        MD5State state{};
        std::uint64_t size = 0;
        // The lane's own block or two: a partial block held between feeds,
        // or, once completed by the next feed or by the padding, the whole
        // blocks that go before the caller's.
        alignas(64) std::uint8_t own[2 * kBlock] = {};
        std::size_t held = 0;                // bytes of a partial block in own
        std::size_t ownAt = 0;               // the next whole block in own, in bytes
        std::size_t ownEnd = 0;              // the end of the whole blocks in own
        const std::uint8_t* bytes = nullptr; // the caller's whole blocks
        std::size_t blocks = 0;
        const std::uint8_t* rest = nullptr; // the caller's bytes after them
        std::size_t restLength = 0;
    };

    // The lane's next blocks, consecutive in memory; count is how many.
    static const std::uint8_t* nextBlocks(const Lane& lane, std::size_t& count);
    // The lane's first count blocks have been compressed. True when that
    // was its last block for now (it turned Hungry or Done).
    static bool advance(Lane& lane, std::size_t count);
    void runScalar();

    MD5LaneKind kind_;
    int width_;
    Lane lanes_[kMaxWidth];
};
