#include "FileReadAhead.h"

#include "AlignedBuffer.h"
#include "FileDigest.h"
#include "PageCacheAdvice.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace {

// See FileReadAhead.h for the measured sizes.
constexpr std::size_t kSlotSize = 512 * 1024;
constexpr std::uint32_t kSlots = 2;
static_assert(kSlotSize % 64 == 0, "whole MD5 blocks");
// The digest waits for a read, which is far shorter than a sleep and a wake,
// by spinning a little first; the reader, always ahead, sleeps at once.
constexpr int kDigestSpins = 2000;

// Waits until counter is no longer seen, spinning spins times first.
void WaitPast(const std::atomic<std::uint32_t>& counter, std::uint32_t seen, int spins)
{
    for (int spin = 0; spin < spins; ++spin) {
        if (counter.load(std::memory_order_acquire) != seen)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    counter.wait(seen, std::memory_order_acquire);
}

class Ring {
public:
    Ring(int fd, off_t size) : fd_(fd), size_(size), bytes_(MakeAlignedBuffer(kSlotSize * kSlots)) {}

    void read()
    {
        PageCacheAdvice advice(fd_, size_, kSlotSize);
        off_t done = 0;
        for (std::uint32_t turn = 0;; ++turn) {
            for (std::uint32_t seen = consumed_.load(std::memory_order_acquire); turn - seen >= kSlots;
                 seen = consumed_.load(std::memory_order_acquire))
                WaitPast(consumed_, seen, 0);
            advice.before(done);
            const ssize_t n = ReadSome(fd_, slot(turn), kSlotSize);
            // errno is the reader's own: the digest's thread is told -errno.
            lengths_[turn % kSlots] = n < 0 ? -errno : n;
            filled_.store(turn + 1, std::memory_order_release);
            filled_.notify_one();
            if (n <= 0)
                return;
            done += n;
        }
    }

    int digest(MD5Message& message)
    {
        for (std::uint32_t turn = 0;; ++turn) {
            for (std::uint32_t seen = filled_.load(std::memory_order_acquire); seen == turn;
                 seen = filled_.load(std::memory_order_acquire))
                WaitPast(filled_, seen, kDigestSpins);
            const ssize_t n = lengths_[turn % kSlots];
            if (n <= 0)
                return n < 0 ? static_cast<int>(-n) : 0;
            message.add(slot(turn), static_cast<std::size_t>(n));
            consumed_.store(turn + 1, std::memory_order_release);
            consumed_.notify_one();
        }
    }

private:
    std::uint8_t* slot(std::uint32_t turn) { return bytes_.get() + (turn % kSlots) * kSlotSize; }

    int fd_;
    off_t size_;
    AlignedBuffer bytes_;
    ssize_t lengths_[kSlots] = {};
    // Apart, so that the two threads' counters do not share a cache line.
    alignas(64) std::atomic<std::uint32_t> filled_{0};
    alignas(64) std::atomic<std::uint32_t> consumed_{0};
};

} // namespace

std::optional<int> DigestReadAhead(int fd, off_t size, MD5Message& message)
{
    Ring ring(fd, size);
    std::thread reader;
    try {
        reader = std::thread([&ring] { ring.read(); });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const int error = ring.digest(message);
    reader.join();
    return error;
}
