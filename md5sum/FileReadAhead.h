// One large file read by a thread of its own into a ring of buffers while the
// caller's thread digests the ones already filled: the copy from the page
// cache and the digest then overlap. Measured on an AMD EPYC (512 MiB, warm,
// against md5sum's time, each run timed whole after md5sum's): 0.94 without
// the thread; with it, 0.86 for two buffers of 512 KiB, 0.88 for eight of
// 256 KiB, 0.95 for eight of 64 KiB and 1.16 for 32 of 16 KiB: each buffer
// costs the two threads a hand-over, and fewer, larger ones cost less than
// what they lose in the cache. The paired benchmark gives 0.92 for two of
// 512 KiB, 13 ms above the block function's own time over the file.
#pragma once

#include "Md5Message.h"

#include <optional>

#include <sys/types.h>

// Reads fd from where it stands to its end into message; size: the file's, for
// the advice to the page cache. Returns 0, or the errno of the read that
// failed; nothing, with nothing read, when no thread could be started.
std::optional<int> DigestReadAhead(int fd, off_t size, MD5Message& message);
