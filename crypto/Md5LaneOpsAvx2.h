// The AVX2 lanes' operations for MD5LaneSteps.h, each built for the
// instructions of the unit that includes this header: that unit defines
// MD5_LANES_TARGET first. Private to each unit that includes it (an unnamed
// namespace), so that no two units share a function built for different
// instructions.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct AVX2 {
    using V = __m256i;
    static constexpr int kWidth = 8;
    static constexpr bool kTernaryLogic = false;

    MD5_LANES_TARGET static V add(V x, V y) { return _mm256_add_epi32(x, y); }
    MD5_LANES_TARGET static V bitAnd(V x, V y) { return _mm256_and_si256(x, y); }
    MD5_LANES_TARGET static V bitOr(V x, V y) { return _mm256_or_si256(x, y); }
    MD5_LANES_TARGET static V bitXor(V x, V y) { return _mm256_xor_si256(x, y); }
    MD5_LANES_TARGET static V bitAndNot(V x, V y) { return _mm256_andnot_si256(x, y); }
    MD5_LANES_TARGET static V allOnes() { return _mm256_set1_epi32(-1); }
    MD5_LANES_TARGET static V splat(unsigned t) { return _mm256_set1_epi32(static_cast<int>(t)); }
    template <int s> MD5_LANES_TARGET static V rotl(V x)
    {
        return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
    }
    MD5_LANES_TARGET static void opaque(V& x) { asm("" : "+x"(x)); }
    MD5_LANES_TARGET static V load(const std::uint32_t* w)
    {
        return _mm256_load_si256(reinterpret_cast<const V*>(w));
    }
    MD5_LANES_TARGET static void store(std::uint32_t* w, V x)
    {
        _mm256_store_si256(reinterpret_cast<V*>(w), x);
    }

    // Eight words of each lane at a time, turned so that each register holds
    // one word of every lane: within each 128-bit half as SSE2 does, then the
    // halves exchanged.
    MD5_LANES_TARGET static void loadWords(const std::uint8_t* const at[8], V X[16])
    {
        for (int h = 0; h < 2; ++h) {
            V r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_si256(reinterpret_cast<const V*>(at[k] + 32 * h));
            V t[8];
            for (int k = 0; k < 8; k += 2) {
                t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
                t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
            }
            // u[0..3]: words 0-3 (low half) and 4-7 (high half) of lanes 0-3;
            // u[4..7] the same of lanes 4-7.
            V u[8];
            for (int g = 0; g < 8; g += 4) {
                u[g + 0] = _mm256_unpacklo_epi64(t[g], t[g + 2]);
                u[g + 1] = _mm256_unpackhi_epi64(t[g], t[g + 2]);
                u[g + 2] = _mm256_unpacklo_epi64(t[g + 1], t[g + 3]);
                u[g + 3] = _mm256_unpackhi_epi64(t[g + 1], t[g + 3]);
            }
            for (int w = 0; w < 4; ++w) {
                X[8 * h + w] = _mm256_permute2x128_si256(u[w], u[w + 4], 0x20);
                X[8 * h + w + 4] = _mm256_permute2x128_si256(u[w], u[w + 4], 0x31);
            }
        }
    }
};

} // namespace
