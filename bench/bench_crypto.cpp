// The primitives against OpenSSL's on the same data in the same run: the RC4
// keystream byte by byte as the RC4 run uses it, and MD5 block by block as the
// MD5 run feeds it.
#include "PairedTiming.h"
#include "Rc4Words.h"
#include "md5.h"
#include "rc4.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRC4Bytes = 512 * 1024; // the largest file the RC4 run takes
constexpr std::size_t kMD5Bytes = 16 * 1024 * 1024;

std::vector<std::uint8_t> RandomBytes(std::size_t n)
{
    std::mt19937 rng(42);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

const std::uint8_t kKey[] = {16,  'O', 'm', 'b', 'r', 'e', 'l', ' ', 'b',
                             'e', 'n', 'c', 'h', ' ', 'k', 'e', 'y'};

// The RC4 run's own cipher loop, over the whole buffer at once.
void BM_RC4CryptByte(benchmark::State& state)
{
    std::vector<std::uint8_t> data = RandomBytes(kRC4Bytes);
    for (auto _ : state) {
        RC4Init(kKey);
        RC4CryptBytes(data.data(), static_cast<std::int64_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kRC4Bytes));
}
BENCHMARK(BM_RC4CryptByte);

void BM_OpenSSL_RC4(benchmark::State& state)
{
    std::vector<std::uint8_t> data = RandomBytes(kRC4Bytes);
    RC4_KEY key;
    for (auto _ : state) {
        RC4_set_key(&key, kKey[0], kKey + 1);
        RC4(&key, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kRC4Bytes));
}
BENCHMARK(BM_OpenSSL_RC4);

// The two ciphers on the same 512 KiB in turns, the order swapping from one
// iteration to the next. Apart, as the two benchmarks above, each is timed in
// its own half second, and on a shared host the load on a core comes and goes
// over seconds: their ratio moved by a tenth from one process to the next with
// the code unchanged. Timed in turns, a change in the load falls on both. The
// figure is the median over the iterations of OpenSSL's time over ours, that
// is ours' speed as a fraction of OpenSSL's (above 1 is faster), reported as
// ratio_to_openssl; the benchmark's own time is ours.
void BM_RC4CryptByte_vs_OpenSSL(benchmark::State& state)
{
    std::vector<std::uint8_t> data = RandomBytes(kRC4Bytes);
    const auto ours = [&] {
        RC4Init(kKey);
        RC4CryptBytes(data.data(), static_cast<std::int64_t>(data.size()));
    };
    const auto theirs = [&] {
        RC4_KEY key;
        RC4_set_key(&key, kKey[0], kKey + 1);
        RC4(&key, data.size(), data.data(), data.data());
    };
    // The cipher, with its output kept from the optimiser.
    const auto kept = [&](const auto& cipher) {
        return [&] {
            cipher();
            benchmark::DoNotOptimize(data.data());
            benchmark::ClobberMemory();
        };
    };
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        const auto [oursTime, theirTime] = TimedInTurns(oursFirst, kept(ours), kept(theirs));
        state.SetIterationTime(oursTime);
        ratios.push_back(theirTime / oursTime);
    }
    if (!ratios.empty())
        state.counters["ratio_to_openssl"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kRC4Bytes));
}
BENCHMARK(BM_RC4CryptByte_vs_OpenSSL)->UseManualTime()->Iterations(2000);

// The same cipher loop built at ten places: its start 0 to 57 bytes past a
// 64-byte boundary, each in a function of its own (so at other addresses in
// every higher bit too), over a buffer at the offset of the argument from a
// 64-byte line (13 is where the RC4 run's reads once landed). Each iteration
// times OpenSSL's and every placement in turns, the order turning by one each
// time. ratio_to_openssl is the worst placement's median speed against
// OpenSSL's, ratio_to_openssl_best the best one's: the two together show how
// much the placement moves the figure.
template <int Pad> [[gnu::noinline]] void RC4CryptBytesAt(std::uint8_t* bytes, std::int64_t count)
{
    RC4CryptBytesPlaced<Pad>(bytes, count);
}

void BM_RC4Placements_vs_OpenSSL(benchmark::State& state)
{
    using Cipher = void (*)(std::uint8_t*, std::int64_t);
    const Cipher placed[] = {RC4CryptBytesAt<0>,  RC4CryptBytesAt<5>,  RC4CryptBytesAt<11>,
                             RC4CryptBytesAt<16>, RC4CryptBytesAt<23>, RC4CryptBytesAt<29>,
                             RC4CryptBytesAt<35>, RC4CryptBytesAt<42>, RC4CryptBytesAt<48>,
                             RC4CryptBytesAt<57>};
    constexpr std::size_t kPlaces = std::size(placed);
    const auto offset = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> storage = RandomBytes(kRC4Bytes + 128);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    std::uint8_t* const data = storage.data() + (64 - address % 64) % 64 + offset;

    const auto theirs = [&] {
        RC4_KEY key;
        RC4_set_key(&key, kKey[0], kKey + 1);
        RC4(&key, kRC4Bytes, data, data);
    };
    std::vector<double> ratios[kPlaces];
    std::size_t turn = 0;
    for (auto _ : state) {
        double theirTime = 0;
        double oursTotal = 0;
        double oursTime[kPlaces] = {};
        for (std::size_t k = 0; k <= kPlaces; ++k) {
            const std::size_t which = (turn + k) % (kPlaces + 1);
            if (which == kPlaces) {
                theirTime = Timed([&] {
                    theirs();
                    benchmark::ClobberMemory();
                });
                continue;
            }
            oursTime[which] = Timed([&] {
                RC4Init(kKey);
                placed[which](data, static_cast<std::int64_t>(kRC4Bytes));
                benchmark::ClobberMemory();
            });
            oursTotal += oursTime[which];
        }
        ++turn;
        for (std::size_t k = 0; k < kPlaces; ++k)
            ratios[k].push_back(theirTime / oursTime[k]);
        state.SetIterationTime(oursTotal / kPlaces);
    }
    if (!ratios[0].empty()) {
        std::vector<double> medians;
        for (const auto& r : ratios)
            medians.push_back(Median(r));
        state.counters["ratio_to_openssl"] = *std::min_element(medians.begin(), medians.end());
        state.counters["ratio_to_openssl_best"] = *std::max_element(medians.begin(), medians.end());
    }
    state.SetLabel("buffer at " + std::to_string(offset) + " past a line");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kRC4Bytes));
}
BENCHMARK(BM_RC4Placements_vs_OpenSSL)->Arg(0)->Arg(13)->UseManualTime()->Iterations(300);

void BM_MD5Transform(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBytes(kMD5Bytes);
    for (auto _ : state) {
        MD5Init();
        for (std::size_t at = 0; at < data.size(); at += 64)
            MD5Transform(data.data() + at);
        std::uint32_t a, b, c, d;
        MD5Digest(a, b, c, d);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kMD5Bytes));
}
BENCHMARK(BM_MD5Transform)->Unit(benchmark::kMillisecond);

// The blocks of one message in one call, as the command line digests them.
void BM_MD5TransformBlocks(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBytes(kMD5Bytes);
    for (auto _ : state) {
        MD5State chain = MD5InitialState();
        MD5Transform(chain, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(chain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kMD5Bytes));
}
BENCHMARK(BM_MD5TransformBlocks)->Unit(benchmark::kMillisecond);

void BM_OpenSSL_MD5(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBytes(kMD5Bytes);
    for (auto _ : state) {
        MD5_CTX ctx;
        MD5_Init(&ctx);
        MD5_Update(&ctx, data.data(), data.size());
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kMD5Bytes));
}
BENCHMARK(BM_OpenSSL_MD5)->Unit(benchmark::kMillisecond);

} // namespace
