// The digest of what a descriptor gives until its end, read piece by piece and
// digested as it comes. Nothing is staged anywhere, so a file of any size
// needs no room, and a pipe, a terminal or a device is digested as a file is.
#pragma once

#include "AlignedBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// The piece read at a time: large enough that the reads cost nothing beside
// the digest, small enough to stay in the processor's cache meanwhile.
inline constexpr std::size_t kDigestReadPiece = 256 * 1024;

struct FileDigest {
    std::string digest;   // as md5sum writes it, 32 lower-case digits; empty on failure
    int error = 0;        // why it failed: the errno of the open or the read
    bool missing = false; // the open failed because there is no such file
};

// How a file is read. Alone: nothing else is digested meanwhile, so a large
// regular file is read ahead by a thread of its own.
enum class Reading { Shared, Alone };

// Reads fd to its end. buffer: the reader's own, made kDigestReadPiece long on
// its first use.
FileDigest DigestDescriptor(int fd, AlignedBuffer& buffer, Reading reading = Reading::Shared);

// The file under name's bytes, or standard input for "-" (read from where it
// stands and left open). The file is closed again before this returns.
FileDigest DigestNamedFile(const std::string& name, AlignedBuffer& buffer, Reading reading = Reading::Shared);

// Whether a read of length bytes into a piece of asked bytes, done bytes into
// a regular file described by st, reached its end: less than asked, and as
// much as the file holds. A regular file gives less than asked only at its
// end, but a file system in a process of its own may give less at any time.
// The read that would say so is saved, which for a small file is one call in
// four.
bool ReadToItsEnd(const struct stat& st, off_t done, ssize_t length, std::size_t asked);

// One read, again when a signal cut it short: the count, 0 at the end, or -1
// with errno.
ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t length);

// Opens name as md5sum opens it: a FIFO waits for its writer, a directory
// opens and then fails its read ("Is a directory"). A descriptor, or -1 with
// errno.
int OpenForDigest(const std::string& name);
