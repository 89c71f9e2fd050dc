// One large file read by a thread of its own into a ring of small buffers
// while the caller's thread digests the ones already filled. On Zen the copy
// from the page cache and the digest together take longer on one processor
// than the two apart (0.91 of md5sum's time against 0.95, 512 MiB, warm); the
// buffers are small so that each is still in the shared cache when the digest
// comes to it.
#pragma once

#include "Md5Message.h"

#include <optional>

#include <sys/types.h>

// Reads fd from where it stands to its end into message; size: the file's, for
// the advice to the page cache. Returns 0, or the errno of the read that
// failed; nothing, with nothing read, when no thread could be started.
std::optional<int> DigestReadAhead(int fd, off_t size, MD5Message& message);
