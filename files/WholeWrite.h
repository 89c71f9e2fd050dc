// Writing a buffer whole to a descriptor: the loop every writer needs, since a
// write may take fewer bytes than it was given, or be interrupted.
#pragma once

#include <cstddef>

// Returns 0 once all size bytes are written, else the errno of the write that
// failed (EIO for one that wrote nothing).
int WriteWhole(int fd, const void* data, std::size_t size);
