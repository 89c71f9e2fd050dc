// How long `ombrel --md5` of a 6-byte file takes as a whole process, against
// md5sum on the same file: start-up, nearly all of it, as a script that hashes
// one small file at a time meets it. A third program, linked to Qt Core alone
// and doing next to nothing (tools/bare_qt.cpp), is timed beside them: what
// loading Qt Core costs here is a floor that no Qt program gets under, and it
// differs from one machine to another as much as the figure does.
//
// Each iteration starts all three, one after another, in an order that runs
// through the six orders in turn, so that each program comes before each other
// as often as after it and a drift in the machine's load falls on all alike.
// Every ratio is the median of the iterations' own ratios: ratio_to_md5sum
// (ours / md5sum), ratio_bare_qt_to_md5sum (bare Qt / md5sum), ratio_to_bare_qt
// (ours / bare Qt); the *_ms counters are the medians of each program's times.
// The benchmark's own time is ours. All write their standard error to
// /dev/null and their standard output to a pipe; ours must print what md5sum
// prints.
#include "BenchFiles.h"
#include "PairedTiming.h"
#include "SpawnedCommand.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace {

void BM_OmbrelStartup_vs_md5sum(benchmark::State& state)
{
#if !defined(OMBREL_PROGRAM) || !defined(OMBREL_BARE_QT)
    state.SkipWithError("no program to run: built without the window");
    return;
#else
    static BenchDir dir("startup");
    const QString path = dir.file(QStringLiteral("six"));
    if (!dir.ok() || !WriteWhole(path, "hello\n")) {
        state.SkipWithError("cannot make the 6-byte file");
        return;
    }
    enum Side : std::size_t { kOurs, kMd5sum, kBareQt, kSides };
    const std::array<QStringList, kSides> commands = {
        QStringList{QStringLiteral(OMBREL_PROGRAM), QStringLiteral("--md5"), path},
        QStringList{QStringLiteral("md5sum"), path},
        QStringList{QStringLiteral(OMBREL_BARE_QT), QStringLiteral("six")}};

    std::array<std::vector<double>, kSides> times;
    std::vector<double> oursToMd5sum;
    std::vector<double> bareToMd5sum;
    std::vector<double> oursToBare;
    std::array<std::size_t, kSides> order = {kOurs, kMd5sum, kBareQt};
    for (auto _ : state) {
        std::array<std::optional<QByteArray>, kSides> output;
        std::array<double, kSides> now = {};
        for (const std::size_t side : order)
            now[side] = Timed([&] { output[side] = SpawnedOutput(commands[side], true); });
        std::next_permutation(order.begin(), order.end());
        if (!output[kMd5sum]) {
            state.SkipWithError("md5sum failed");
            return;
        }
        if (!output[kBareQt]) {
            state.SkipWithError("the bare Qt program failed");
            return;
        }
        if (output[kOurs] != output[kMd5sum]) {
            state.SkipWithError("ombrel --md5 printed other than md5sum");
            return;
        }
        state.SetIterationTime(now[kOurs]);
        for (std::size_t side = 0; side < kSides; ++side)
            times[side].push_back(now[side]);
        oursToMd5sum.push_back(now[kOurs] / now[kMd5sum]);
        bareToMd5sum.push_back(now[kBareQt] / now[kMd5sum]);
        oursToBare.push_back(now[kOurs] / now[kBareQt]);
    }
    if (oursToMd5sum.empty())
        return;
    state.counters["ours_ms"] = benchmark::Counter(Median(times[kOurs]) * 1e3);
    state.counters["md5sum_ms"] = benchmark::Counter(Median(times[kMd5sum]) * 1e3);
    state.counters["bare_qt_ms"] = benchmark::Counter(Median(times[kBareQt]) * 1e3);
    state.counters["ratio_to_md5sum"] = benchmark::Counter(Median(oursToMd5sum));
    state.counters["ratio_bare_qt_to_md5sum"] = benchmark::Counter(Median(bareToMd5sum));
    state.counters["ratio_to_bare_qt"] = benchmark::Counter(Median(oursToBare));
#endif
}
// 300: a multiple of the six orders.
BENCHMARK(BM_OmbrelStartup_vs_md5sum)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
