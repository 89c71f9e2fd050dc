// Four lanes in the SSE2 registers every x86-64 processor has.
#include "Md5LaneKernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#define MD5_LANES_TARGET
#include "Md5LaneSteps.h"

namespace {

struct SSE2 {
    using V = __m128i;
    static constexpr int kWidth = 4;

    static V add(V x, V y) { return _mm_add_epi32(x, y); }
    static V bitAnd(V x, V y) { return _mm_and_si128(x, y); }
    static V bitOr(V x, V y) { return _mm_or_si128(x, y); }
    static V bitXor(V x, V y) { return _mm_xor_si128(x, y); }
    static V bitAndNot(V x, V y) { return _mm_andnot_si128(x, y); }
    static V allOnes() { return _mm_set1_epi32(-1); }
    static V splat(unsigned t) { return _mm_set1_epi32(static_cast<int>(t)); }
    template <int s> static V rotl(V x)
    {
        return _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
    }
    static void opaque(V& x) { asm("" : "+x"(x)); }
    static V load(const std::uint32_t* w) { return _mm_load_si128(reinterpret_cast<const V*>(w)); }
    static void store(std::uint32_t* w, V x) { _mm_store_si128(reinterpret_cast<V*>(w), x); }

    // Four words of each lane at a time, turned so that each register holds
    // one word of every lane.
    static void loadWords(const std::uint8_t* const at[4], V X[16])
    {
        for (int q = 0; q < 4; ++q) {
            const V r0 = _mm_loadu_si128(reinterpret_cast<const V*>(at[0] + 16 * q));
            const V r1 = _mm_loadu_si128(reinterpret_cast<const V*>(at[1] + 16 * q));
            const V r2 = _mm_loadu_si128(reinterpret_cast<const V*>(at[2] + 16 * q));
            const V r3 = _mm_loadu_si128(reinterpret_cast<const V*>(at[3] + 16 * q));
            const V t0 = _mm_unpacklo_epi32(r0, r1);
            const V t1 = _mm_unpacklo_epi32(r2, r3);
            const V t2 = _mm_unpackhi_epi32(r0, r1);
            const V t3 = _mm_unpackhi_epi32(r2, r3);
            X[4 * q + 0] = _mm_unpacklo_epi64(t0, t1);
            X[4 * q + 1] = _mm_unpackhi_epi64(t0, t1);
            X[4 * q + 2] = _mm_unpacklo_epi64(t2, t3);
            X[4 * q + 3] = _mm_unpackhi_epi64(t2, t3);
        }
    }
};

} // namespace

void MD5TransformLanesSSE2(MD5State* const states[8], const std::uint8_t* const blocks[8], std::size_t count,
                           unsigned busy)
{
    if ((busy >> 4) == 0)
        MD5CompressLanes<SSE2>(states, blocks, count, busy);
    else
        MD5CompressLanes<MD5LanePair<SSE2>>(states, blocks, count, busy);
}
#endif
