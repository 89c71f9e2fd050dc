#include "FileDigest.h"

#include "DigestText.h"
#include "Md5Message.h"
#include "Md5sumList.h"
#include "RewriteLock.h"
#include "md5.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(kDigestReadPiece % 64 == 0, "whole MD5 blocks");
// What the page cache is asked to hold ahead of the digest, a file's pages,
// not the program's memory.
constexpr off_t kReadAhead = 8 * 1024 * 1024;

// One read; the count, 0 at the end, or -1 with errno.
ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, length);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

FileDigest DigestDescriptor(int fd, ReadBuffer& buffer)
{
    if (!buffer)
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kDigestReadPiece);
    struct stat st {};
    // A file read in one piece gains nothing from advice but its cost.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > off_t(kDigestReadPiece);
    if (regular)
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    MD5Message digest;
    off_t read = 0;
    off_t asked = 0; // the system was asked to read ahead up to here
    for (;;) {
        // Far enough ahead that a file read from disk is there when the
        // digest comes to it: the system's own read-ahead is much shorter.
        if (regular && read + kReadAhead / 2 >= asked && asked < st.st_size) {
            (void)::posix_fadvise(fd, asked, kReadAhead, POSIX_FADV_WILLNEED);
            asked += kReadAhead;
        }
        const ssize_t n = ReadSome(fd, buffer.get(), kDigestReadPiece);
        if (n < 0)
            return {{}, errno, false};
        if (n == 0) {
            const MD5State words = digest.finish();
            return {Md5sumDigest(DigestText(words.A, words.B, words.C, words.D)), 0, false};
        }
        read += n;
        digest.add(buffer.get(), static_cast<std::size_t>(n));
    }
}

FileDigest DigestNamedFile(const QByteArray& name, ReadBuffer& buffer)
{
    if (name == "-")
        return DigestDescriptor(STDIN_FILENO, buffer);
    // As md5sum opens it: a FIFO waits for its writer, a directory opens and
    // then fails its read ("Is a directory").
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {{}, errno, errno == ENOENT};
    // Not while the program rewrites it in place.
    if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)WaitForRewrite(fd);
    FileDigest digest = DigestDescriptor(fd, buffer);
    if (::close(fd) != 0 && digest.error == 0 && errno != EINTR)
        digest = {{}, errno, false};
    return digest;
}
