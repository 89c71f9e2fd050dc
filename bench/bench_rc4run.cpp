// The RC4 run on a 512 KB file against the same file's plain read and safe
// rewrite: what the cipher, the per-byte pump and progress step add to the I/O
// (target: at most 1.5 times the rewrite alone), and the run's peak memory.
//
// The benchmarks time wall-clock time, since syncing to disk is most of it, on
// files in one directory on the real disk (OMBREL_BENCH_DIR, else /var/tmp;
// never /dev/shm). Restoring the plain file before each iteration is not timed.
//
// BM_RC4RunOverRewrite512K gives the figure to judge the run by: what the run
// adds to the plain rewrite, against the cipher's own time on 512 KiB (target:
// at most 1.25). BM_RC4Run512K and BM_SafeRewrite512K time the two apart, for
// their own sake and the run's peak memory; the difference of their medians
// carries two benchmarks' worth of the disk's noise, which is larger than the
// cipher itself.
#include "BenchFiles.h"
#include "ChosenFile.h"
#include "IoError.h"
#include "NullWindow.h"
#include "PairedTiming.h"
#include "PeakMemory.h"
#include "Rc4Run.h"
#include "SafeRewrite.h"
#include "rc4.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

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

    // The same, synced before it returns. ext4 starts writing a file back when
    // it is closed after being truncated and written again, so that without the
    // sync the restore's own writes still reach the disk during the timed sync
    // that follows.
    bool restoreSynced() const
    {
        if (!restore())
            return false;
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return synced;
    }

private:
    BenchDir dir_;
    QString path_;
    QByteArray plain_;
};

// One run on the file with the null window; false if it stopped short.
bool RunOnce(NullWindow& window, const QString& path, bool backup = false)
{
    window.file = path;
    window.key = QStringLiteral("пароль для замера");
    window.backup = backup;
    RC4FileRun(window);
    // Completion empties the path; anything else means the run stopped short.
    return window.file.isEmpty();
}

// What the run does with the file, without the cipher and the window: open for
// reading and writing, read whole into a buffer with room for the header,
// rewrite as header + data through the synced temporary file.
void PlainRewrite(const QByteArray& native, const QString& path)
{
    constexpr auto header = static_cast<std::size_t>(kHeader);
    ChosenFile chosen(native, path, ChosenFile::Access::ReadWrite);
    const auto size = static_cast<std::size_t>(chosen.size());
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(header + size);
    chosen.readAll(buffer.get() + header);
    std::fill_n(buffer.get(), header, std::uint8_t{'#'});
    SafeRewrite(chosen, buffer.get(), header + size, JournalSide::NewContent);
    benchmark::DoNotOptimize(buffer.get());
}

void BM_RC4Run512K(benchmark::State& state)
{
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    NullWindow window;
    const auto runOnce = [&] { return RunOnce(window, file.path()); };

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

// The plain rewrite alone.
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
        try {
            PlainRewrite(native, file.path());
        } catch (const IoError& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SafeRewrite512K)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each iteration times the run and the plain rewrite of the same plain file
// back to back, the order swapping from one iteration to the next and the file
// restored and synced untimed before each, and then the cipher alone on the
// same 512 KiB: one pass to warm it, then two timed back to back, as
// BM_RC4CryptByte times them. Most of either file time is the sync, which
// wanders by more than the cipher takes; two syncs a few milliseconds apart
// wander together, and the difference of the pair keeps what the run adds.
// The figure is the median of those differences over the median cipher time. A sync that stalls (a journal
// commit, another process's writes) lands on one side of a pair only: it moves
// a mean of the differences by its share, but their median hardly at all. The
// difference of the two sides' minima would throw the pairing away, each
// minimum coming from its own lucky iteration. ratio_to_cipher is the figure;
// the benchmark's own time is the run's.
void BM_RC4RunOverRewrite512K(benchmark::State& state)
{
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    const QByteArray native = QFile::encodeName(file.path());
    const QByteArray plain = PlainLetters(kFileSize);
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    const std::uint8_t key[] = {6, 'O', 'm', 'b', 'r', 'e', 'l'};
    const auto cipherPass = [&] {
        RC4Init(key);
        RC4CryptBytes(bytes.data(), kFileSize);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    };
    NullWindow window;

    std::vector<double> differences;
    std::vector<double> ciphers;
    bool runFirst = true;
    for (auto _ : state) {
        double run = 0;
        double rewrite = 0;
        const char* failure = nullptr;
        const auto timeRun = [&] {
            if (!file.restoreSynced())
                failure = "cannot restore the plain file";
            else
                run = Timed([&] {
                    if (!RunOnce(window, file.path()))
                        failure = "the run did not complete";
                });
        };
        const auto timeRewrite = [&] {
            if (!file.restoreSynced())
                failure = "cannot restore the plain file";
            else
                rewrite = Timed([&] { PlainRewrite(native, file.path()); });
        };
        try {
            if (runFirst) {
                timeRun();
                timeRewrite();
            } else {
                timeRewrite();
                timeRun();
            }
        } catch (const IoError& error) {
            state.SkipWithError(error.what());
            return;
        }
        if (failure) {
            state.SkipWithError(failure);
            return;
        }
        runFirst = !runFirst;

        cipherPass();
        const auto twoPasses = [&] {
            cipherPass();
            cipherPass();
        };
        const double cipher = Timed(twoPasses) / 2;
        state.SetIterationTime(run);
        differences.push_back(run - rewrite);
        ciphers.push_back(cipher);
    }
    if (differences.empty())
        return;
    const double difference = Median(differences);
    const double cipher = Median(ciphers);
    state.counters["added_ms"] = benchmark::Counter(difference * 1e3);
    state.counters["cipher_ms"] = benchmark::Counter(cipher * 1e3);
    state.counters["ratio_to_cipher"] = benchmark::Counter(difference / cipher);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
// 400 pairs, about 5 s: enough that the figure moves by a few hundredths of
// the cipher time from one run to the next.
BENCHMARK(BM_RC4RunOverRewrite512K)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

// What the backup costs a run: each iteration times the run with CheckBox1 on
// and off, paired as above (order swapping, the plain file restored and
// synced untimed before each; an older .bak stays from the iteration before,
// as when a user encrypts a file again). ratio_to_run_without_backup is the
// median of the pairs' ratios; the benchmark's own time is the run with it.
void BM_RC4RunBackup512K(benchmark::State& state)
{
    BenchFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    NullWindow window;
    std::vector<double> ratios;
    bool withFirst = true;
    for (auto _ : state) {
        double with = 0;
        double without = 0;
        const char* failure = nullptr;
        const auto timeRun = [&](bool backup, double& seconds) {
            if (!file.restoreSynced())
                failure = "cannot restore the plain file";
            else
                seconds = Timed([&] {
                    if (!RunOnce(window, file.path(), backup))
                        failure = "the run did not complete";
                });
        };
        if (withFirst) {
            timeRun(true, with);
            timeRun(false, without);
        } else {
            timeRun(false, without);
            timeRun(true, with);
        }
        if (failure) {
            state.SkipWithError(failure);
            return;
        }
        withFirst = !withFirst;
        state.SetIterationTime(with);
        ratios.push_back(with / without);
    }
    if (!ratios.empty())
        state.counters["ratio_to_run_without_backup"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_RC4RunBackup512K)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
