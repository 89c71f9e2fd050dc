// The lanes in AVX-512 registers, with AVX512VL's instructions on the 128-
// and 256-bit ones as well. What shortens each step's chain is not the width:
// the rotation is one instruction (vprold) where AVX2 needs two shifts and an
// OR, and each round function one (vpternlogd) where it needs two or three.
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

} // namespace

MD5_LANES_TARGET void MD5TransformLanesAVX512(MD5State* const states[16],
                                              const std::uint8_t* const blocks[16], std::size_t count,
                                              unsigned busy)
{
    // The chain of steps is as long in any width: a lane costs least in the
    // narrowest register that holds the busy ones.
    if ((busy >> 4) == 0)
        MD5CompressLanes<Xmm>(states, blocks, count, busy);
    else if ((busy >> 8) == 0)
        MD5CompressLanes<Ymm>(states, blocks, count, busy);
    else
        MD5CompressLanes<MD5LanePair<Ymm>>(states, blocks, count, busy);
}
#endif
