// Four lanes in the SSE2 registers every x86-64 processor has.
#include "Md5LaneKernels.h"

#if defined(__x86_64__)
#define MD5_LANES_TARGET
#include "Md5LaneOpsSse2.h"
#include "Md5LaneSteps.h"

void MD5TransformLanesSSE2(MD5State* const states[8], const std::uint8_t* const blocks[8], std::size_t count,
                           unsigned busy)
{
    if ((busy >> 4) == 0)
        MD5CompressLanes<SSE2>(states, blocks, count, busy);
    else
        MD5CompressLanes<MD5LanePair<SSE2>>(states, blocks, count, busy);
}
#endif
