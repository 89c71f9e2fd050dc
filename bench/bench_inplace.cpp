// The rewrite in place against the rename, on the same 512 KB file's bytes in
// one folder of the real disk (OMBREL_BENCH_DIR, else /var/tmp), with the state
// folder beside them: what the journal costs (target: at most 2 times the
// rename). The file rewritten in place has a second name, which is what sends
// it that way; the other has none. Each iteration restores and syncs both
// untimed, then times the two rewrites back to back, the order swapping from
// one iteration to the next, so that the disk's slow moments fall on both
// sides; ratio_to_rename is the median of the pairs' ratios.
#include "BenchFiles.h"
#include "ChosenFile.h"
#include "IoError.h"
#include "PairedTiming.h"
#include "SafeRewrite.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kFileSize = 524288;
constexpr std::size_t kHeader = 13;

bool RestoreSynced(const QString& path, const QByteArray& bytes)
{
    if (!WriteWhole(path, bytes))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// As the RC4 run rewrites a plain file: header + its bytes, the new content
// the side the journal may keep.
void Rewrite(const QString& path)
{
    ChosenFile chosen(QFile::encodeName(path), path, ChosenFile::Access::ReadWrite);
    const auto size = static_cast<std::size_t>(chosen.size());
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kHeader + size);
    chosen.readAll(buffer.get() + kHeader);
    std::fill_n(buffer.get(), kHeader, std::uint8_t{'#'});
    SafeRewrite(chosen, buffer.get(), kHeader + size, JournalSide::NewContent);
    benchmark::DoNotOptimize(buffer.get());
}

void BM_InPlaceOverRename512K(benchmark::State& state)
{
    BenchDir dir("inplace");
    if (!dir.ok()) {
        state.SkipWithError("cannot make a directory for the files");
        return;
    }
    const QByteArray stateHome = QFile::encodeName(dir.file(QStringLiteral("state")));
    const char* was = std::getenv("XDG_STATE_HOME");
    const QByteArray saved = was ? QByteArray(was) : QByteArray();
    ::setenv("XDG_STATE_HOME", stateHome.constData(), 1);
    const QByteArray plain = PlainLetters(kFileSize);
    const QString renamed = dir.file(QStringLiteral("renamed.bin"));
    const QString linked = dir.file(QStringLiteral("in-place.bin"));
    if (!WriteWhole(renamed, plain) || !WriteWhole(linked, plain) ||
        ::link(QFile::encodeName(linked).constData(),
               QFile::encodeName(dir.file(QStringLiteral("other-name.bin"))).constData()) != 0) {
        state.SkipWithError("cannot make the files");
        return;
    }

    std::vector<double> ratios;
    bool inPlaceFirst = true;
    for (auto _ : state) {
        double inPlace = 0;
        double rename = 0;
        if (!RestoreSynced(renamed, plain) || !RestoreSynced(linked, plain)) {
            state.SkipWithError("cannot restore the files");
            break;
        }
        try {
            const auto timeInPlace = [&] { inPlace = Timed([&] { Rewrite(linked); }); };
            const auto timeRename = [&] { rename = Timed([&] { Rewrite(renamed); }); };
            if (inPlaceFirst) {
                timeInPlace();
                timeRename();
            } else {
                timeRename();
                timeInPlace();
            }
        } catch (const IoError& error) {
            state.SkipWithError(error.what());
            break;
        }
        inPlaceFirst = !inPlaceFirst;
        state.SetIterationTime(inPlace);
        ratios.push_back(inPlace / rename);
    }
    if (saved.isEmpty())
        ::unsetenv("XDG_STATE_HOME");
    else
        ::setenv("XDG_STATE_HOME", saved.constData(), 1);
    if (!ratios.empty())
        state.counters["ratio_to_rename"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_InPlaceOverRename512K)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
