// The lanes in AVX-512 registers, with AVX512VL's instructions on the 128-
// and 256-bit ones as well. What shortens each step's chain is not the width:
// the rotation is one instruction (vprold) where AVX2 needs two shifts and an
// OR, and each round function one (vpternlogd) where it needs two or three.
// Four busy lanes, as each core has with 16 files on 4, digest 2.33 times
// OpenSSL's single stream on one Zen 5 core, against 1.64 with AVX2.
// Only the functions here are built for AVX-512 (by their target attribute,
// not the unit's flags), and the operations' headers are private to this unit:
// nothing built for AVX-512 runs unless the processor was asked first.
#include "Md5LaneKernels.h"

#if defined(__x86_64__)
#define MD5_LANES_TARGET __attribute__((target("avx512f,avx512vl")))
#include "Md5LaneOpsAvx2.h"
#include "Md5LaneOpsSse2.h"
#include "Md5LaneSteps.h"

namespace {

// The SSE2 or AVX2 operations (their loads and transposes, compiled here for
// AVX-512) with the one-instruction rotation and round functions.
template <typename Base> struct WithTernaryLogic : Base {
    using V = typename Base::V;
    static constexpr bool kTernaryLogic = true;

    template <int s> MD5_LANES_TARGET static V rotl(V x)
    {
        if constexpr (sizeof(V) == 16)
            return _mm_rol_epi32(x, s);
        else
            return _mm256_rol_epi32(x, s);
    }
    template <int imm> MD5_LANES_TARGET static V ternary(V b, V c, V d)
    {
        if constexpr (sizeof(V) == 16)
            return _mm_ternarylogic_epi32(b, c, d, imm);
        else
            return _mm256_ternarylogic_epi32(b, c, d, imm);
    }
};

using Xmm = WithTernaryLogic<SSE2>;
using Ymm = WithTernaryLogic<AVX2>;

// GCC 12's 512-bit intrinsics pass an undefined register as the merge source
// of a full mask, which its warnings take for an uninitialised variable (GCC
// bug 105593). Clang knows no such warning.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Zmm {
    using V = __m512i;
    static constexpr int kWidth = 16;
    static constexpr bool kTernaryLogic = true;

    MD5_LANES_TARGET static V add(V x, V y) { return _mm512_add_epi32(x, y); }
    MD5_LANES_TARGET static V splat(unsigned t) { return _mm512_set1_epi32(static_cast<int>(t)); }
    template <int s> MD5_LANES_TARGET static V rotl(V x) { return _mm512_rol_epi32(x, s); }
    template <int imm> MD5_LANES_TARGET static V ternary(V b, V c, V d)
    {
        return _mm512_ternarylogic_epi32(b, c, d, imm);
    }
    MD5_LANES_TARGET static void opaque(V& x) { asm("" : "+v"(x)); }
    MD5_LANES_TARGET static V load(const std::uint32_t* w) { return _mm512_load_si512(w); }
    MD5_LANES_TARGET static void store(std::uint32_t* w, V x) { _mm512_store_si512(w, x); }

    // Each lane's block in one register, turned so that each register holds
    // one word of every lane: within each 128-bit quarter as SSE2 does, then
    // the quarters exchanged in two steps.
    MD5_LANES_TARGET static void loadWords(const std::uint8_t* const at[16], V X[16])
    {
        V r[16];
        for (int k = 0; k < 16; ++k)
            r[k] = _mm512_loadu_si512(at[k]);
        V t[16];
        for (int k = 0; k < 16; k += 2) {
            t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
            t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
        }
        // u[g + w], quarter q: word 4q + w of lanes g to g + 3.
        V u[16];
        for (int g = 0; g < 16; g += 4) {
            u[g + 0] = _mm512_unpacklo_epi64(t[g], t[g + 2]);
            u[g + 1] = _mm512_unpackhi_epi64(t[g], t[g + 2]);
            u[g + 2] = _mm512_unpacklo_epi64(t[g + 1], t[g + 3]);
            u[g + 3] = _mm512_unpackhi_epi64(t[g + 1], t[g + 3]);
        }
        for (int w = 0; w < 4; ++w) {
            // Quarters 0 and 1 (low), 2 and 3 (high) of lanes 0-3 and 4-7,
            // then of lanes 8-11 and 12-15.
            const V lowOfFirst = _mm512_shuffle_i32x4(u[w], u[4 + w], 0x44);
            const V highOfFirst = _mm512_shuffle_i32x4(u[w], u[4 + w], 0xEE);
            const V lowOfSecond = _mm512_shuffle_i32x4(u[8 + w], u[12 + w], 0x44);
            const V highOfSecond = _mm512_shuffle_i32x4(u[8 + w], u[12 + w], 0xEE);
            X[w] = _mm512_shuffle_i32x4(lowOfFirst, lowOfSecond, 0x88);
            X[4 + w] = _mm512_shuffle_i32x4(lowOfFirst, lowOfSecond, 0xDD);
            X[8 + w] = _mm512_shuffle_i32x4(highOfFirst, highOfSecond, 0x88);
            X[12 + w] = _mm512_shuffle_i32x4(highOfFirst, highOfSecond, 0xDD);
        }
    }
};

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

MD5_LANES_TARGET void MD5TransformLanesAVX512(MD5State* const states[16],
                                              const std::uint8_t* const blocks[16], std::size_t count,
                                              unsigned busy)
{
    // The chain of steps is as long in any width: a lane costs least in the
    // narrowest register that holds the busy ones. Sixteen lanes in one 512-bit
    // register measured 3% faster on Zen 5 than in two 256-bit ones side by
    // side.
    if ((busy >> 4) == 0)
        MD5CompressLanes<Xmm>(states, blocks, count, busy);
    else if ((busy >> 8) == 0)
        MD5CompressLanes<Ymm>(states, blocks, count, busy);
    else
        MD5CompressLanes<Zmm>(states, blocks, count, busy);
}
#endif
