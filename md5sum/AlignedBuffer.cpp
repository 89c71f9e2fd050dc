/*
 * Wraps an aligned_alloc block in an owning pointer whose deleter is the matching free.
 */
#include "AlignedBuffer.h"

#include <new>

AlignedBuffer MakeAlignedBuffer(std::size_t length)
{
    void* const bytes = std::aligned_alloc(kBufferAlignment, length);
    if (bytes == nullptr)
        throw std::bad_alloc();
    return AlignedBuffer(static_cast<std::uint8_t*>(bytes));
}
