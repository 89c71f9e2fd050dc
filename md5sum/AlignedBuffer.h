// A buffer the kernel copies file data into. Its start is page-aligned: on
// Zen the kernel's copy into a buffer 16 bytes past a 64-byte line costs
// nearly four times what it costs into one at a line's start, and where a
// buffer falls otherwise depends on the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct AlignedFree {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// Its bytes are left as they come until a read fills them: zeroing them would
// touch each page, which for a small file costs more than its digest.
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedFree>;

inline constexpr std::size_t kBufferAlignment = 4096;

// length: a multiple of kBufferAlignment. Throws std::bad_alloc as new does.
AlignedBuffer MakeAlignedBuffer(std::size_t length);
