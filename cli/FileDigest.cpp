#include "FileDigest.h"

#include "DigestText.h"
#include "Md5Padding.h"
#include "Md5sumList.h"
#include "md5.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMD5Block = 64;
static_assert(kDigestReadPiece % kMD5Block == 0);
// What the page cache is asked to hold ahead of the digest, a file's pages,
// not the program's memory.
constexpr off_t kReadAhead = 8 * 1024 * 1024;

// The digest of a message given in pieces of any length.
class Digest {
public:
    void add(const std::uint8_t* bytes, std::size_t length)
    {
        size_ += length;
        if (held_ > 0) {
            const std::size_t taken = std::min(length, kMD5Block - held_);
            std::memcpy(tail_ + held_, bytes, taken);
            held_ += taken;
            bytes += taken;
            length -= taken;
            if (held_ < kMD5Block)
                return;
            MD5Transform(state_, tail_);
            held_ = 0;
        }
        const std::size_t whole = length - length % kMD5Block;
        for (std::size_t offset = 0; offset < whole; offset += kMD5Block)
            MD5Transform(state_, bytes + offset);
        held_ = length - whole;
        std::memcpy(tail_, bytes + whole, held_);
    }

    // The last bytes, then the padding: one or two blocks.
    QByteArray finish()
    {
        std::uint8_t last[2 * kMD5Block] = {};
        std::memcpy(last, tail_, held_);
        const MD5Padding padding = MD5PaddingFor(size_);
        std::memcpy(last + held_, padding.bytes.data(), padding.length);
        for (std::size_t offset = 0; offset < held_ + padding.length; offset += kMD5Block)
            MD5Transform(state_, last + offset);
        return Md5sumDigest(DigestText(state_.A, state_.B, state_.C, state_.D));
    }

private:
    MD5State state_ = MD5InitialState();
    std::uint64_t size_ = 0;
    std::uint8_t tail_[kMD5Block] = {};
    std::size_t held_ = 0;
};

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
    Digest digest;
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
        if (n == 0)
            return {digest.finish(), 0, false};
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
    FileDigest digest = DigestDescriptor(fd, buffer);
    if (::close(fd) != 0 && digest.error == 0 && errno != EINTR)
        digest = {{}, errno, false};
    return digest;
}
