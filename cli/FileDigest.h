// The digest the command line prints: what a descriptor gives until its end,
// read piece by piece and digested as it comes, with the window's own block
// function, padding and digest text. Nothing is staged anywhere, so a file of
// any size needs no room, and a pipe, a terminal or a device is digested as a
// file is.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

// The piece read at a time: large enough that the reads cost nothing beside
// the digest, small enough to stay in the processor's cache meanwhile.
constexpr std::size_t kDigestReadPiece = 256 * 1024;

// A reader's piece buffer, made on its first read and reused after. Its bytes
// are left as they come until a read fills them: zeroing 256 KiB would touch
// each of its pages, which for a small file costs more than the digest.
using ReadBuffer = std::unique_ptr<std::uint8_t[]>;

struct FileDigest {
    QByteArray digest;    // as md5sum writes it, 32 lower-case digits; empty on failure
    int error = 0;        // why it failed: the errno of the open or the read
    bool missing = false; // the open failed because there is no such file
};

// Reads fd to its end. buffer: the reader's own, made kDigestReadPiece long.
FileDigest DigestDescriptor(int fd, ReadBuffer& buffer);

// The file under name's bytes, or standard input for "-" (read from where it
// stands and left open). The file is closed again before this returns.
//
// The reads are not done ahead on a thread of their own: measured, the digest
// of data another processor has just copied was slower than the copy and
// the digest on one (0.91 s against 0.66 s for 256 MiB, warm).
FileDigest DigestNamedFile(const QByteArray& name, ReadBuffer& buffer);
