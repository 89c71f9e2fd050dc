#include "FileDigest.h"

#include "DigestText.h"
#include "Md5Padding.h"
#include "Md5sumList.h"
#include "md5.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMD5Block = 64;
static_assert(kDigestReadPiece % kMD5Block == 0);

} // namespace

FileDigest DigestDescriptor(int fd, std::vector<std::uint8_t>& buffer)
{
    // One block more than a piece: the bytes that filled no block last time
    // stay at the front.
    buffer.resize(kDigestReadPiece + kMD5Block);
    MD5State state = MD5InitialState();
    std::uint64_t size = 0;
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + held, kDigestReadPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {{}, errno, false};
        if (n == 0)
            break;
        size += static_cast<std::uint64_t>(n);
        held += static_cast<std::size_t>(n);
        const std::size_t whole = held - held % kMD5Block;
        for (std::size_t offset = 0; offset < whole; offset += kMD5Block)
            MD5Transform(state, buffer.data() + offset);
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }

    // The last bytes, then the padding: one or two blocks.
    std::uint8_t last[2 * kMD5Block] = {};
    std::memcpy(last, buffer.data(), held);
    const MD5Padding padding = MD5PaddingFor(size);
    std::memcpy(last + held, padding.bytes.data(), padding.length);
    for (std::size_t offset = 0; offset < held + padding.length; offset += kMD5Block)
        MD5Transform(state, last + offset);
    return {Md5sumDigest(DigestText(state.A, state.B, state.C, state.D)), 0, false};
}

FileDigest DigestNamedFile(const QByteArray& name, std::vector<std::uint8_t>& buffer)
{
    if (name == "-")
        return DigestDescriptor(STDIN_FILENO, buffer);
    // As md5sum opens it: a FIFO waits for its writer, a directory opens and
    // then fails its read ("Is a directory").
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {{}, errno, errno == ENOENT};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileDigest digest = DigestDescriptor(fd, buffer);
    if (::close(fd) != 0 && digest.error == 0 && errno != EINTR)
        digest = {{}, errno, false};
    return digest;
}
