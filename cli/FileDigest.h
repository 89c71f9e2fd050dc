// The digest the command line prints: what a descriptor gives until its end,
// read piece by piece and digested as it comes, with the window's own block
// function, padding and digest text. Nothing is staged anywhere, so a file of
// any size needs no room, and a pipe, a terminal or a device is digested as a
// file is.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// The piece read at a time: large enough that the reads cost nothing beside
// the digest, small enough to stay in the processor's cache meanwhile.
constexpr std::size_t kDigestReadPiece = 256 * 1024;

struct FileDigest {
    QByteArray digest;    // as md5sum writes it, 32 lower-case digits; empty on failure
    int error = 0;        // why it failed: the errno of the open or the read
    bool missing = false; // the open failed because there is no such file
};

// Reads fd to its end. buffer: the reader's own, grown to kDigestReadPiece.
FileDigest DigestDescriptor(int fd, std::vector<std::uint8_t>& buffer);

// The same, with the reads on a thread of their own, kReadAheadPieces pieces
// ahead at most: the copying of the reads and the digest then overlap, which
// makes one file on a machine with a processor to spare faster.
constexpr int kReadAheadPieces = 4;
FileDigest DigestDescriptorReadingAhead(int fd);

// The file under name's bytes, or standard input for "-" (read from where it
// stands and left open), read ahead or not. The file is closed again before
// this returns.
FileDigest DigestNamedFile(const QByteArray& name, std::vector<std::uint8_t>& buffer, bool readAhead = false);
