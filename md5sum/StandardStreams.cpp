#include "StandardStreams.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Large enough that many short lines cost one write; a terminal gets each line
// at once.
constexpr std::size_t kKeptBack = 16 * 1024;

struct Stream {
    int fd;
    int error = 0; // the first failed write's, 0 while none has failed
    bool told = false;

    void write(const char* bytes, std::size_t length)
    {
        while (error == 0 && length > 0) {
            const ssize_t n = ::write(fd, bytes, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return;
            }
            bytes += n;
            length -= static_cast<std::size_t>(n);
        }
    }
};

Stream out{STDOUT_FILENO};
Stream err{STDERR_FILENO};
std::string keptBack;

bool OutputIsTerminal()
{
    static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    return terminal;
}

} // namespace

void FlushOut()
{
    if (keptBack.empty())
        return;
    out.write(keptBack.data(), keptBack.size());
    keptBack.clear();
}

void WriteOut(std::string_view bytes)
{
    if (out.error != 0)
        return;
    keptBack += bytes;
    if (keptBack.size() >= kKeptBack || OutputIsTerminal())
        FlushOut();
}

void WriteOutAtOnce(std::string_view bytes)
{
    FlushOut();
    out.write(bytes.data(), bytes.size());
}

void WriteErr(std::string_view bytes)
{
    FlushOut();
    err.write(bytes.data(), bytes.size());
}

void SayError(std::string_view text)
{
    std::string line = "ombrel: ";
    line += text;
    line += '\n';
    WriteErr(line);
}

bool OutputBroken()
{
    return out.error != 0;
}

int FinishStreams(int status, std::string (*writeError)(int error))
{
    FlushOut();
    if (out.error != 0) {
        if (!out.told && out.error != EPIPE)
            SayError(writeError(out.error));
        out.told = true;
        return 1;
    }
    return err.error != 0 ? 1 : status;
}
