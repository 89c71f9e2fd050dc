// MD5 lanes on one core against OpenSSL's single stream, on the same messages
// in the same run: the lanes' aggregate bytes per second over OpenSSL's when it
// digests the messages one after another. One line for each kind this
// processor runs, with all its lanes busy (AVX2: 16, SSE2: 8) and with one
// vector's worth (8 and 4).
#include "Md5Lanes.h"
#include "PairedTiming.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Large enough that the per-message work (start, padding, take) hardly counts,
// small enough that all of them stay in the last-level cache.
constexpr std::size_t kMessageBytes = 512 * 1024;

// One message per lane, each in a buffer of its own aligned to a page.
struct Messages {
    explicit Messages(int count) : bytes(static_cast<std::size_t>(count) * kMessageBytes + 4096)
    {
        std::mt19937 rng(1321);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
        base = bytes.data() + (4096 - address % 4096) % 4096;
    }
    const std::uint8_t* message(int n) const { return base + static_cast<std::size_t>(n) * kMessageBytes; }
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* base = nullptr;
};

// Each message fed whole: the figure is the kernel's with the lanes' own
// bookkeeping, as a reader with large buffers would see it.
std::uint32_t DigestOnLanes(MD5Lanes& lanes, int busy, const Messages& messages)
{
    for (int n = 0; n < busy; ++n) {
        lanes.start(n);
        lanes.feed(n, messages.message(n), kMessageBytes);
    }
    std::uint32_t sum = 0;
    for (int open = busy; open > 0;) {
        lanes.run();
        for (int n = 0; n < busy; ++n) {
            if (lanes.phase(n) == MD5Lanes::Phase::Hungry) {
                lanes.end(n);
            } else if (lanes.phase(n) == MD5Lanes::Phase::Done) {
                sum += lanes.take(n).A;
                --open;
            }
        }
    }
    return sum;
}

std::uint32_t DigestOneByOne(const Messages& messages, int count)
{
    std::uint32_t sum = 0;
    for (int n = 0; n < count; ++n) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(messages.message(n), kMessageBytes, digest);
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
    const Messages messages(busy);
    state.SetLabel(std::string(kind == MD5LaneKind::AVX2 ? "AVX2" : "SSE2") + ", " + std::to_string(busy) +
                   " lanes");
    std::vector<double> ratios;
    bool lanesFirst = true;
    for (auto _ : state) {
        const auto ours = [&] { benchmark::DoNotOptimize(DigestOnLanes(lanes, busy, messages)); };
        const auto theirs = [&] { benchmark::DoNotOptimize(DigestOneByOne(messages, busy)); };
        const auto [oursTime, theirTime] = TimedInTurns(lanesFirst, ours, theirs);
        state.SetIterationTime(oursTime);
        ratios.push_back(theirTime / oursTime);
    }
    if (!ratios.empty())
        state.counters["ratio_to_openssl"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * busy *
                            static_cast<std::int64_t>(kMessageBytes));
}
BENCHMARK(BM_MD5Lanes_vs_OpenSSL)
    ->ArgNames({"kind", "lanes"})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 16})
    ->Args({static_cast<int>(MD5LaneKind::AVX2), 8})
    ->Args({static_cast<int>(MD5LaneKind::SSE2), 8})
    ->Args({static_cast<int>(MD5LaneKind::SSE2), 4})
    ->UseManualTime()
    ->Iterations(300);

} // namespace
