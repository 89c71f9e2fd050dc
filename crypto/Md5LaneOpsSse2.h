// The SSE2 lanes' operations for MD5LaneSteps.h, each built for the
// instructions of the unit that includes this header: that unit defines
// MD5_LANES_TARGET first. Private to each unit that includes it (an unnamed
// namespace), so that no two units share a function built for different
// instructions.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct SSE2 {
    using V = __m128i;
    static constexpr int kWidth = 4;
    static constexpr bool kTernaryLogic = false;

    MD5_LANES_TARGET static V add(V x, V y) { return _mm_add_epi32(x, y); }
    MD5_LANES_TARGET static V bitAnd(V x, V y) { return _mm_and_si128(x, y); }
    MD5_LANES_TARGET static V bitOr(V x, V y) { return _mm_or_si128(x, y); }
    MD5_LANES_TARGET static V bitXor(V x, V y) { return _mm_xor_si128(x, y); }
    MD5_LANES_TARGET static V bitAndNot(V x, V y) { return _mm_andnot_si128(x, y); }
    MD5_LANES_TARGET static V allOnes() { return _mm_set1_epi32(-1); }
    MD5_LANES_TARGET static V splat(unsigned t) { return _mm_set1_epi32(static_cast<int>(t)); }
    template <int s> MD5_LANES_TARGET static V rotl(V x)
    {
        return _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
    }
    MD5_LANES_TARGET static void opaque(V& x) { asm("" : "+x"(x)); }
    MD5_LANES_TARGET static V load(const std::uint32_t* w)
    {
        return _mm_load_si128(reinterpret_cast<const V*>(w));
    }
    MD5_LANES_TARGET static void store(std::uint32_t* w, V x) { _mm_store_si128(reinterpret_cast<V*>(w), x); }

    // Four words of each lane at a time, turned so that each register holds
    // one word of every lane.
    MD5_LANES_TARGET static void loadWords(const std::uint8_t* const at[4], V X[16])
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
