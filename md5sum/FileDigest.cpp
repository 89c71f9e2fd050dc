#include "FileDigest.h"

#include "FileReadAhead.h"
#include "Md5Message.h"
#include "Md5sumList.h"
#include "PageCacheAdvice.h"
#include "RewriteLock.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(kDigestReadPiece % kBufferAlignment == 0, "whole pages, whole MD5 blocks");
// Below this a thread of its own costs more than it gains.
constexpr off_t kFewestBytesReadAhead = 4 * 1024 * 1024;
// A regular file below this is read in one piece on the stack: a buffer of
// the heap's own would cost a small file a mapping of its own.
constexpr std::size_t kSmallFile = 64 * 1024;

FileDigest Finished(MD5Message& message)
{
    return {Md5sumDigits(message.finish()), 0, false};
}

} // namespace

FileDigest DigestDescriptor(int fd, AlignedBuffer& buffer, Reading reading)
{
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    MD5Message message;
    if (regular && reading == Reading::Alone && st.st_size >= kFewestBytesReadAhead) {
        if (const std::optional<int> error = DigestReadAhead(fd, st.st_size, message))
            return *error == 0 ? Finished(message) : FileDigest{{}, *error, false};
    }
    if (regular && st.st_size < off_t(kSmallFile)) {
        alignas(kBufferAlignment) std::uint8_t piece[kSmallFile];
        const ssize_t n = ReadSome(fd, piece, sizeof piece);
        if (n < 0)
            return {{}, errno, false};
        message.add(piece, static_cast<std::size_t>(n));
        if (ReadToItsEnd(st, 0, n, sizeof piece))
            return Finished(message);
        // It grew meanwhile, or the file system gives it in pieces.
    }
    if (!buffer)
        buffer = MakeAlignedBuffer(kDigestReadPiece);
    PageCacheAdvice advice(fd, regular ? st.st_size : 0, off_t(kDigestReadPiece));
    off_t read = 0;
    for (;;) {
        advice.before(read);
        const ssize_t n = ReadSome(fd, buffer.get(), kDigestReadPiece);
        if (n < 0)
            return {{}, errno, false};
        if (n == 0)
            return Finished(message);
        read += n;
        message.add(buffer.get(), static_cast<std::size_t>(n));
    }
}

ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, length);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool ReadToItsEnd(const struct stat& st, off_t done, ssize_t length, std::size_t asked)
{
    return length >= 0 && static_cast<std::size_t>(length) < asked && done + length == st.st_size;
}

int OpenForDigest(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Not while the program rewrites it in place.
    if (struct stat st{}; fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)WaitForRewrite(fd);
    return fd;
}

FileDigest DigestNamedFile(const std::string& name, AlignedBuffer& buffer, Reading reading)
{
    if (name == "-")
        return DigestDescriptor(STDIN_FILENO, buffer, reading);
    const int fd = OpenForDigest(name);
    if (fd < 0)
        return {{}, errno, errno == ENOENT};
    FileDigest digest = DigestDescriptor(fd, buffer, reading);
    if (::close(fd) != 0 && digest.error == 0 && errno != EINTR)
        digest = {{}, errno, false};
    return digest;
}
