// MD5 lanes on one core against OpenSSL's single stream, on the same messages
// in the same run: the lanes' aggregate bytes per second over OpenSSL's when it
// digests the messages one after another. For each kind this processor runs:
// all its lanes busy (AVX-512 and AVX2: 16, SSE2: 8) on messages of 512 KiB
// and of 4 KiB, and one vector's worth of lanes (8 and 4; with AVX-512, 8 in
// one 256-bit vector and 4 in one 128-bit one). Four busy lanes, as each core
// has with 16 files on 4, with AVX2 too; and two with AVX-512, the fewest it
// takes from the scalar block function.
#include "Md5Lanes.h"
#include "PairedTiming.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// 4 MiB of messages in all, or one for each lane, which stay in the
// last-level cache.
constexpr std::size_t kAllBytes = 4 * 1024 * 1024;

// count messages of size bytes, one after another from a page's start.
struct Messages {
    Messages(std::size_t size, std::size_t count) : size(size), count(count), bytes(size * count + 4096)
    {
        std::mt19937 rng(1321);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
        base = bytes.data() + (4096 - address % 4096) % 4096;
    }
    const std::uint8_t* message(std::size_t n) const { return base + n * size; }
    std::size_t size;
    std::size_t count;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* base = nullptr;
};

// Each message fed whole, and a lane whose message is done takes the next at
// once, as the digest of many files does: the figure is the kernel's with the
// lanes' own work per message (the start, the padding, the digest taken).
std::uint32_t DigestOnLanes(MD5Lanes& lanes, int busy, const Messages& messages)
{
    std::size_t next = 0;
    const auto startNext = [&](int lane) {
        lanes.start(lane);
        lanes.feed(lane, messages.message(next++), messages.size);
    };
    for (int n = 0; n < busy; ++n)
        startNext(n);
    std::uint32_t sum = 0;
    for (int open = busy; open > 0;) {
        lanes.run();
        for (int n = 0; n < busy; ++n) {
            if (lanes.phase(n) == MD5Lanes::Phase::Hungry) {
                lanes.end(n);
            } else if (lanes.phase(n) == MD5Lanes::Phase::Done) {
                sum += lanes.take(n).A;
                if (next < messages.count)
                    startNext(n);
                else
                    --open;
            }
        }
    }
    return sum;
}

std::uint32_t DigestOneByOne(const Messages& messages)
{
    std::uint32_t sum = 0;
    for (std::size_t n = 0; n < messages.count; ++n) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(messages.message(n), messages.size, digest);
        sum += digest[0];
    }
    return sum;
}

// In turns, the order swapping each iteration, as the RC4 figure is timed: a
// change of the load on a shared core falls on both. ratio_to_openssl is the
// median of OpenSSL's time over the lanes' for the same bytes.
void BM_MD5Lanes_vs_OpenSSL(benchmark::State& state)
{
    const auto kind = static_cast<MD5LaneKind>(state.range(0));
    if (!MD5LaneKindRuns(kind)) {
        state.SkipWithError("this processor does not run the kind");
        return;
    }
    MD5Lanes lanes(kind);
    const int busy = static_cast<int>(state.range(1));
    const auto size = static_cast<std::size_t>(state.range(2));
    const Messages messages(size, std::max(static_cast<std::size_t>(busy), kAllBytes / size));
    const char* const name = kind == MD5LaneKind::AVX512 ? "AVX512"
                             : kind == MD5LaneKind::AVX2 ? "AVX2"
                                                         : "SSE2";
    state.SetLabel(std::string(name) + ", " + std::to_string(busy) + " lanes, messages of " +
                   std::to_string(size / 1024) + " KiB");
    std::vector<double> ratios;
    bool lanesFirst = true;
    for (auto _ : state) {
        const auto ours = [&] { benchmark::DoNotOptimize(DigestOnLanes(lanes, busy, messages)); };
        const auto theirs = [&] { benchmark::DoNotOptimize(DigestOneByOne(messages)); };
        const auto [oursTime, theirTime] = TimedInTurns(lanesFirst, ours, theirs);
        state.SetIterationTime(oursTime);
        ratios.push_back(theirTime / oursTime);
    }
    if (!ratios.empty())
        state.counters["ratio_to_openssl"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(messages.size * messages.count));
}
BENCHMARK(BM_MD5Lanes_vs_OpenSSL)
    ->ArgNames({"kind", "lanes", "bytes"})
    ->Args({static_cast<int>(MD5LaneKind::AVX512), 16, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX512), 16, 4096})
    ->Args({static_cast<int>(MD5LaneKind::AVX512), 8, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX512), 4, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX512), 2, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 4, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 16, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 16, 4096})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 8, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::SSE2), 8, 512 * 1024})
    ->Args({static_cast<int>(MD5LaneKind::SSE2), 8, 4096})
    ->Args({static_cast<int>(MD5LaneKind::SSE2), 4, 512 * 1024})
    ->UseManualTime()
    ->Iterations(300);

} // namespace
