// How long `ombrel --md5` of a 6-byte file takes as a whole process, against
// md5sum on the same file: start-up, nearly all of it, as a script that hashes
// one small file at a time meets it.
//
// Each iteration starts both, one after the other, the order swapping from
// one iteration to the next so that a drift in the machine's load falls on
// both alike. ratio_to_md5sum is the median of the pairs' ratios (ours /
// md5sum); ours_ms and md5sum_ms are the medians of each side. The
// benchmark's own time is ours. Both write their standard error to /dev/null,
// and their standard output, which must be the same, to a pipe.
#include "BenchFiles.h"
#include "PairedTiming.h"
#include "SpawnedCommand.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

void BM_OmbrelStartup_vs_md5sum(benchmark::State& state)
{
#ifndef OMBREL_PROGRAM
    state.SkipWithError("no program to run: built without the window");
    return;
#else
    static BenchDir dir("startup");
    const QString path = dir.file(QStringLiteral("six"));
    if (!dir.ok() || !WriteWhole(path, "hello\n")) {
        state.SkipWithError("cannot make the 6-byte file");
        return;
    }
    const QStringList ours = {QStringLiteral(OMBREL_PROGRAM), QStringLiteral("--md5"), path};
    const QStringList theirs = {QStringLiteral("md5sum"), path};

    std::vector<double> oursTimes;
    std::vector<double> theirTimes;
    std::vector<double> ratios;
    bool oursFirst = false;
    for (auto _ : state) {
        std::optional<QByteArray> oursOut;
        std::optional<QByteArray> theirOut;
        double oursNow = 0;
        double theirsNow = 0;
        const auto timeOurs = [&] { oursNow = Timed([&] { oursOut = SpawnedOutput(ours, true); }); };
        const auto timeTheirs = [&] { theirsNow = Timed([&] { theirOut = SpawnedOutput(theirs, true); }); };
        if (oursFirst) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        oursFirst = !oursFirst;
        if (!theirOut) {
            state.SkipWithError("md5sum failed");
            return;
        }
        if (oursOut != theirOut) {
            state.SkipWithError("ombrel --md5 printed other than md5sum");
            return;
        }
        state.SetIterationTime(oursNow);
        oursTimes.push_back(oursNow);
        theirTimes.push_back(theirsNow);
        ratios.push_back(oursNow / theirsNow);
    }
    if (ratios.empty())
        return;
    state.counters["ours_ms"] = benchmark::Counter(Median(oursTimes) * 1e3);
    state.counters["md5sum_ms"] = benchmark::Counter(Median(theirTimes) * 1e3);
    state.counters["ratio_to_md5sum"] = benchmark::Counter(Median(ratios));
#endif
}
BENCHMARK(BM_OmbrelStartup_vs_md5sum)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
