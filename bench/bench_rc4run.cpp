// The RC4 run on a 512 KB file against the same file's plain read and safe
// rewrite: what the cipher, the per-byte pump and progress step add to the I/O
// (target: at most 1.5 times the rewrite alone), and the run's peak memory.
//
// Both benchmarks time wall-clock time, since syncing to disk is most of it,
// on files in one directory on the real disk (OMBREL_BENCH_DIR, else /var/tmp;
// never /dev/shm). Restoring the plain file before each iteration is not timed.
#include "BenchFiles.h"
#include "ChosenFile.h"
#include "IoError.h"
#include "NullWindow.h"
#include "PeakMemory.h"
#include "Rc4Run.h"
#include "SafeRewrite.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kFileSize = 524288;
constexpr std::int64_t kHeader = 13;

// The 512 KB plain file both benchmarks rewrite.
class BenchFile {
public:
    BenchFile()
        : dir_("rc4run"), path_(dir_.file(QStringLiteral("plain.bin"))), plain_(PlainLetters(kFileSize))
    {
    }

    bool ok() const { return dir_.ok(); }
    const QString& path() const { return path_; }

    // Puts the plain bytes back under the path, the way an editor saving it would.
    bool restore() const { return WriteWhole(path_, plain_); }

private:
    BenchDir dir_;
    QString path_;
    QByteArray plain_;
};

void BM_RC4Run512K(benchmark::State& state)
{
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    NullWindow window;
    const auto runOnce = [&] {
        window.file = file.path();
        window.key = QStringLiteral("пароль для замера");
        window.backup = false;
        RC4FileRun(window);
        // Completion empties the path; anything else means the run stopped short.
        return window.file.isEmpty();
    };

    // The peak of one run, measured apart from the timing. Freed heap pages go
    // back to the system first, so that a buffer placed in them shows in the
    // peak as a fresh one would.
    if (!file.restore()) {
        state.SkipWithError("cannot restore the plain file");
        return;
    }
    ::malloc_trim(0);
    const std::int64_t baseline = peak_memory::resetAndBaseline();
    const bool completed = runOnce();
    const std::int64_t peakOverBaseline = peak_memory::peak() - baseline;
    if (!completed) {
        state.SkipWithError("the run did not complete");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        if (!file.restore()) {
            state.SkipWithError("cannot restore the plain file");
            return;
        }
        state.ResumeTiming();
        if (!runOnce()) {
            state.SkipWithError("the run did not complete");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_over_baseline_bytes"] = static_cast<double>(peakOverBaseline);
    state.counters["peak_ratio_to_file"] = static_cast<double>(peakOverBaseline) / kFileSize;
}
BENCHMARK(BM_RC4Run512K)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the run does with the file, without the cipher and the window: open for
// reading and writing, read whole into a buffer with room for the header,
// rewrite as header + data through the synced temporary file.
void BM_SafeRewrite512K(benchmark::State& state)
{
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    const QByteArray native = QFile::encodeName(file.path());
    for (auto _ : state) {
        state.PauseTiming();
        if (!file.restore()) {
            state.SkipWithError("cannot restore the plain file");
            return;
        }
        state.ResumeTiming();

        // Opened, read and rewritten as the run does it, without the cipher.
        try {
            constexpr auto header = static_cast<std::size_t>(kHeader);
            ChosenFile chosen(native, file.path(), ChosenFile::Access::ReadWrite);
            const auto size = static_cast<std::size_t>(chosen.size());
            auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(header + size);
            chosen.readAll(buffer.get() + header);
            std::fill_n(buffer.get(), header, std::uint8_t{'#'});
            SafeRewrite(chosen, buffer.get(), header + size);
            benchmark::DoNotOptimize(buffer.get());
        } catch (const IoError& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SafeRewrite512K)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
