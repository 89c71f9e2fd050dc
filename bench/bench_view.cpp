// What `ombrel --view` of 16 encrypted files of 512 KiB each takes as a whole
// process, against cat of the same files: both started by the same shell,
// which pipes the key to ours, both writing to a pipe that is read to its end.
// Ours reads, checks the key of, decrypts and writes each file; cat reads and
// writes it. Each iteration times the two back to back, the order swapping
// from one iteration to the next, and ratio_to_cat is the median of the pairs'
// ratios; the benchmark's own time is ours.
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

constexpr int kFiles = 16;
constexpr std::int64_t kFileSize = 512 * 1024;

void BM_View16x512K_vs_cat(benchmark::State& state)
{
#if !defined(OMBREL_PROGRAM)
    state.SkipWithError("no program to run: built without the window");
    return;
#else
    static BenchDir dir("view");
    QStringList files;
    const QByteArray plain = PlainLetters(kFileSize);
    for (int n = 0; n < kFiles; ++n) {
        files << dir.file(QStringLiteral("text%1").arg(n));
        if (!dir.ok() || !WriteWhole(files.back(), plain)) {
            state.SkipWithError("cannot make the files");
            return;
        }
    }
    const QString pipeKey = QStringLiteral("printf 'Ombrel\\n' | \"$0\" \"$@\"");
    const auto command = [&](const QStringList& words) {
        return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), pipeKey} + words + files;
    };
    if (!SpawnedOutput(
            command({QStringLiteral(OMBREL_PROGRAM), QStringLiteral("--rc4"), QStringLiteral("--no-backup")}),
            true)) {
        state.SkipWithError("cannot encrypt the files");
        return;
    }
    const QStringList ours = command({QStringLiteral(OMBREL_PROGRAM), QStringLiteral("--view")});
    const QStringList cat = command({QStringLiteral("cat")});

    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        std::optional<QByteArray> shown;
        std::optional<QByteArray> copied;
        const auto timeOurs = [&] { return Timed([&] { shown = SpawnedOutput(ours, true); }); };
        const auto timeCat = [&] { return Timed([&] { copied = SpawnedOutput(cat, true); }); };
        double oursTime = 0;
        double catTime = 0;
        if (oursFirst) {
            oursTime = timeOurs();
            catTime = timeCat();
        } else {
            catTime = timeCat();
            oursTime = timeOurs();
        }
        oursFirst = !oursFirst;
        if (!shown || shown->size() != kFiles * kFileSize || !shown->startsWith(plain.left(64))) {
            state.SkipWithError("ombrel --view did not show the plain text");
            return;
        }
        if (!copied) {
            state.SkipWithError("cat failed");
            return;
        }
        state.SetIterationTime(oursTime);
        ratios.push_back(oursTime / catTime);
    }
    if (!ratios.empty())
        state.counters["ratio_to_cat"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(state.iterations() * kFiles * kFileSize);
#endif
}
BENCHMARK(BM_View16x512K_vs_cat)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
