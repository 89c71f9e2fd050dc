#include "Md5Lanes.h"

#include "Md5LaneKernels.h"
#include "Md5Padding.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__)
// The instruction sets the lanes use beyond SSE2, in the processor and with
// their registers saved by the system, asked of the processor itself when
// first wanted. Not __builtin_cpu_supports: that links libgcc's start-up probe
// of every feature, which runs in every process of the program before main(),
// and on a virtual machine each of its CPUID instructions traps to the
// hypervisor (60 µs of a 1 ms `ombrel --md5`).
struct VectorExtensions {
    bool avx2 = false;
    bool avx512 = false; // AVX512F with AVX512VL's narrower registers
};

VectorExtensions ProcessorVectorExtensions()
{
    VectorExtensions has;
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return has;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // XCR0: the SSE registers and the AVX ones' upper halves (bits 1, 2);
    // the mask registers, the upper halves of zmm0-15 and all of zmm16-31
    // (bits 5-7).
    constexpr unsigned kSseAndAvxState = 0x6;
    constexpr unsigned kAvx512State = 0xE0;
    if ((low & kSseAndAvxState) != kSseAndAvxState || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return has;
    has.avx2 = (b & bit_AVX2) != 0;
    has.avx512 = (low & kAvx512State) == kAvx512State && (b & bit_AVX512F) != 0 && (b & bit_AVX512VL) != 0;
    return has;
}

const VectorExtensions& ProcessorHas()
{
    static const VectorExtensions has = ProcessorVectorExtensions();
    return has;
}
#endif

} // namespace

MD5LaneKind MD5BestLaneKind()
{
    static const MD5LaneKind best = MD5LaneKindRuns(MD5LaneKind::AVX512) ? MD5LaneKind::AVX512
                                    : MD5LaneKindRuns(MD5LaneKind::AVX2) ? MD5LaneKind::AVX2
                                    : MD5LaneKindRuns(MD5LaneKind::SSE2) ? MD5LaneKind::SSE2
                                                                         : MD5LaneKind::Scalar;
    return best;
}

bool MD5LaneKindRuns(MD5LaneKind kind)
{
    switch (kind) {
#if defined(__x86_64__)
    case MD5LaneKind::AVX512:
        return ProcessorHas().avx512;
    case MD5LaneKind::AVX2:
        return ProcessorHas().avx2;
    case MD5LaneKind::SSE2:
        return true; // every x86-64 processor has SSE2
#else
    case MD5LaneKind::AVX512:
    case MD5LaneKind::AVX2:
    case MD5LaneKind::SSE2:
        return false;
#endif
    case MD5LaneKind::Scalar:
        return true;
    }
    return false;
}

int MD5LaneWidth(MD5LaneKind kind)
{
    switch (kind) {
    case MD5LaneKind::AVX512:
    case MD5LaneKind::AVX2:
        return 16;
    case MD5LaneKind::SSE2:
        return 8;
    case MD5LaneKind::Scalar:
        return 1;
    }
    return 1;
}

MD5Lanes::MD5Lanes(MD5LaneKind kind) : kind_(kind), width_(MD5LaneWidth(kind))
{
    assert(MD5LaneKindRuns(kind));
}

void MD5Lanes::start(int lane)
{
    Lane& l = lanes_[lane];
    assert(l.phase == Phase::Free);
    l = Lane{};
    l.phase = Phase::Hungry;
    l.state = MD5InitialState();
}

void MD5Lanes::feed(int lane, const std::uint8_t* bytes, std::size_t length)
{
    Lane& l = lanes_[lane];
    assert(l.phase == Phase::Hungry);
    if (length == 0) // bytes may then be null, which memcpy must not see
        return;
    l.size += length;
    if (l.held > 0) {
        const std::size_t taken = std::min(length, kBlock - l.held);
        std::memcpy(l.own + l.held, bytes, taken);
        l.held += taken;
        bytes += taken;
        length -= taken;
        if (l.held < kBlock)
            return;
        l.held = 0;
        l.ownAt = 0;
        l.ownEnd = kBlock;
    }
    l.bytes = bytes;
    l.blocks = length / kBlock;
    l.rest = bytes + l.blocks * kBlock;
    l.restLength = length % kBlock;
    if (l.ownEnd == 0 && l.blocks == 0) {
        // Less than a block in all: kept now, so the lane stays Hungry.
        std::memcpy(l.own, l.rest, l.restLength);
        l.held = l.restLength;
        l.restLength = 0;
        return;
    }
    l.phase = Phase::Busy;
}

void MD5Lanes::end(int lane)
{
    Lane& l = lanes_[lane];
    assert(l.phase == Phase::Hungry);
    const MD5Padding padding = MD5PaddingFor(l.size);
    std::memcpy(l.own + l.held, padding.bytes.data(), padding.length);
    l.ownAt = 0;
    l.ownEnd = l.held + padding.length;
    l.held = 0;
    l.ended = true;
    l.phase = Phase::Busy;
}

MD5State MD5Lanes::take(int lane)
{
    Lane& l = lanes_[lane];
    assert(l.phase == Phase::Done);
    l.phase = Phase::Free;
    return l.state;
}

const std::uint8_t* MD5Lanes::nextBlocks(const Lane& lane, std::size_t& count)
{
    if (lane.ownAt < lane.ownEnd) {
        count = (lane.ownEnd - lane.ownAt) / kBlock;
        return lane.own + lane.ownAt;
    }
    count = lane.blocks;
    return lane.bytes;
}

bool MD5Lanes::advance(Lane& lane, std::size_t count)
{
    if (lane.ownAt < lane.ownEnd) {
        lane.ownAt += count * kBlock;
        if (lane.ownAt < lane.ownEnd)
            return false;
        lane.ownAt = lane.ownEnd = 0;
    } else {
        lane.bytes += count * kBlock;
        lane.blocks -= count;
    }
    if (lane.blocks > 0)
        return false;
    if (lane.ended) {
        lane.phase = Phase::Done;
        return true;
    }
    // The caller may refill its buffer once the lane is Hungry: the bytes
    // after the last whole block are kept here first.
    std::memcpy(lane.own, lane.rest, lane.restLength);
    lane.held = lane.restLength;
    lane.restLength = 0;
    lane.bytes = lane.rest = nullptr;
    lane.phase = Phase::Hungry;
    return true;
}

void MD5Lanes::runScalar()
{
    for (int n = 0; n < width_; ++n) {
        Lane& lane = lanes_[n];
        while (lane.phase == Phase::Busy) {
            std::size_t count = 0;
            const std::uint8_t* blocks = nextBlocks(lane, count);
            MD5Transform(lane.state, blocks, count);
            advance(lane, count);
        }
    }
}

void MD5Lanes::run()
{
    int busy = 0;
    for (int n = 0; n < width_; ++n)
        busy += lanes_[n].phase == Phase::Busy;
    if (busy < fewestForVectors() || kind_ == MD5LaneKind::Scalar) {
        runScalar();
        return;
    }

#if defined(__x86_64__)
    // The Busy lanes go to the kernel's first places, so that a second vector
    // of lanes is compressed only when more lanes are busy than one holds.
    // Which lanes are Busy changes only when the loop returns.
    Lane* packed[kMaxWidth];
    MD5State* states[kMaxWidth];
    const std::uint8_t* blocks[kMaxWidth];
    int count = 0;
    for (int n = 0; n < width_; ++n)
        if (lanes_[n].phase == Phase::Busy)
            packed[count++] = &lanes_[n];
    const unsigned mask = (1u << count) - 1;
    for (;;) {
        std::size_t blockCount = SIZE_MAX;
        for (int k = 0; k < count; ++k) {
            std::size_t laneCount = 0;
            states[k] = &packed[k]->state;
            blocks[k] = nextBlocks(*packed[k], laneCount);
            blockCount = std::min(blockCount, laneCount);
        }
        if (kind_ == MD5LaneKind::AVX512)
            MD5TransformLanesAVX512(states, blocks, blockCount, mask);
        else if (kind_ == MD5LaneKind::AVX2)
            MD5TransformLanesAVX2(states, blocks, blockCount, mask);
        else
            MD5TransformLanesSSE2(states, blocks, blockCount, mask);
        bool callerNeeded = false;
        for (int k = 0; k < count; ++k)
            callerNeeded |= advance(*packed[k], blockCount);
        if (callerNeeded)
            return;
    }
#else
    runScalar();
#endif
}
