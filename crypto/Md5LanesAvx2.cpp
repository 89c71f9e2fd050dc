// Eight lanes in the AVX2 registers. Only the functions here are built for
// AVX2 (by their target attribute, not the unit's flags), and this unit
// includes no header with inline functions that another unit might share:
// nothing built for AVX2 runs unless the processor was asked first.
#include "Md5LaneKernels.h"

#if defined(__x86_64__)
#define MD5_LANES_TARGET __attribute__((target("avx2")))
#include "Md5LaneOpsAvx2.h"
#include "Md5LaneSteps.h"

MD5_LANES_TARGET void MD5TransformLanesAVX2(MD5State* const states[16], const std::uint8_t* const blocks[16],
                                            std::size_t count, unsigned busy)
{
    if ((busy >> 8) == 0)
        MD5CompressLanes<AVX2>(states, blocks, count, busy);
    else
        MD5CompressLanes<MD5LanePair<AVX2>>(states, blocks, count, busy);
}
#endif
