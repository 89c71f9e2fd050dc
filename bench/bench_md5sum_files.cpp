// `ombrel --md5` against md5sum on the sets of files people hash, as whole
// processes, the way a user compares them:
//
//   BM_OmbrelMd5_16x64M_4cores   16 files of 64 MiB, warm, both pinned to four
//                                processors (taskset -c): the files are
//                                hashed several at once. OMBREL_BENCH_CPUS
//                                names them as taskset does ("8-11",
//                                "2,5,6,9"); by default the first four this
//                                benchmark may run on, not another job's.
//   BM_OmbrelMd5_10000x4K        10,000 files of 4 KiB, warm
//   BM_OmbrelMd5_1G              one 1 GiB file, warm and evicted from the page
//                                cache before each run of either
//
// OMBREL_MD5_COMMAND names another command to run in ombrel --md5's place.
//
// Each iteration runs both, one after the other, the order swapping from one
// iteration to the next; the counters give each side's median time, the
// median of the pairs' ratios (ratio_to_md5sum: ours / md5sum, below 1 is
// faster), and the peak resident memory of each process (peak_MiB for ours,
// md5sum_peak_MiB), from the kernel's own account (ru_maxrss). Both
// outputs must be the same, byte for byte.
//
// The files live on the real disk (BenchDir); they are made once per run of
// the benchmark program and synced, so that eviction drops every page.
#include "BenchFiles.h"
#include "PairedTiming.h"
#include "SpawnedCommand.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

BenchDir& Dir()
{
    static BenchDir dir("md5sum-files");
    return dir;
}

struct Finished {
    QByteArray out;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv in dir and returns its standard output, time and peak memory, or
// nothing if it could not be started or did not exit with 0. It is started
// through child_peak, which measures it; both sides pay for that alike.
std::optional<Finished> RunMeasured(QStringList argv, const QString& dir)
{
    const QString peakFile = Dir().file(QStringLiteral("peak"));
    argv = QStringList{QStringLiteral(OMBREL_CHILD_PEAK), peakFile} + argv;
    Finished finished;
    std::optional<QByteArray> out;
    finished.seconds = Timed([&] { out = SpawnedOutput(argv, false, dir); });
    if (!out)
        return std::nullopt;
    finished.out = *out;
    QFile peak(peakFile);
    if (!peak.open(QIODevice::ReadOnly))
        return std::nullopt;
    finished.peakMiB = peak.readAll().trimmed().toDouble() / 1024.0; // KiB
    return finished;
}

void Sync(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void Evict(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void Warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

// count files of size bytes each, made once, named by number; their names.
QStringList Files(const QString& prefix, int count, std::int64_t size)
{
    QStringList names;
    for (int n = 0; n < count; ++n) {
        const QString name = QStringLiteral("%1-%2").arg(prefix).arg(n);
        const QString path = Dir().file(name);
        if (!QFile::exists(path)) {
            // Small files differ from each other in their first bytes.
            const QByteArray small =
                (QByteArray::number(n) + QByteArray(qsizetype(size), 'a')).left(qsizetype(size));
            const bool made = size >= 1024 * 1024 ? WriteRandomFile(path, size) : WriteWhole(path, small);
            if (!made)
                return {};
            if (size >= 1024 * 1024)
                Sync(path);
        }
        names << name;
    }
    return names;
}

// The processors the pinned benchmark runs on, as taskset -c takes them.
QString PinnedProcessors()
{
    const QString asked = qEnvironmentVariable("OMBREL_BENCH_CPUS");
    if (!asked.isEmpty())
        return asked;
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList four;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && four.size() < 4; ++cpu)
            if (CPU_ISSET(cpu, &set))
                four << QString::number(cpu);
    return four.isEmpty() ? QStringLiteral("0-3") : four.join(QLatin1Char(','));
}

QStringList Pinned(QStringList argv, bool pin)
{
    if (pin)
        argv = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), PinnedProcessors()} + argv;
    return argv;
}

// `ombrel --md5`, or the command OMBREL_MD5_COMMAND names (build-bench's
// bench/ombrel_cli_only --md5: the command line without the window's
// libraries).
QStringList Ours()
{
    const QString command = qEnvironmentVariable("OMBREL_MD5_COMMAND");
    if (!command.isEmpty())
        return QProcess::splitCommand(command);
#ifdef OMBREL_PROGRAM
    return {QStringLiteral(OMBREL_PROGRAM), QStringLiteral("--md5")};
#else
    return {};
#endif
}

struct Setup {
    QStringList files;
    bool evicted = false;
    bool pin = false;
    std::int64_t bytes = 0;
};

void CompareWithMd5sum(benchmark::State& state, const Setup& setup)
{
    if (Ours().isEmpty()) {
        state.SkipWithError("built without the program");
        return;
    }
    if (setup.files.isEmpty()) {
        state.SkipWithError("cannot make the input files");
        return;
    }
    if (!setup.evicted)
        for (const QString& file : setup.files)
            Warm(Dir().file(file));

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    double oursPeak = 0;
    double theirPeak = 0;
    bool oursFirst = false;
    for (auto _ : state) {
        std::optional<Finished> oursNow;
        std::optional<Finished> theirsNow;
        const auto run = [&](const QStringList& program, std::optional<Finished>& finished) {
            if (setup.evicted)
                for (const QString& file : setup.files)
                    Evict(Dir().file(file));
            finished = RunMeasured(Pinned(program, setup.pin) + setup.files, Dir().path());
        };
        if (oursFirst) {
            run(Ours(), oursNow);
            run({QStringLiteral("md5sum")}, theirsNow);
        } else {
            run({QStringLiteral("md5sum")}, theirsNow);
            run(Ours(), oursNow);
        }
        oursFirst = !oursFirst;
        if (!theirsNow || !oursNow) {
            state.SkipWithError(!theirsNow ? "md5sum failed" : "ombrel --md5 failed");
            return;
        }
        if (oursNow->out != theirsNow->out) {
            state.SkipWithError("the outputs differ");
            return;
        }
        state.SetIterationTime(oursNow->seconds);
        ours.push_back(oursNow->seconds);
        theirs.push_back(theirsNow->seconds);
        ratios.push_back(oursNow->seconds / theirsNow->seconds);
        oursPeak = std::max(oursPeak, oursNow->peakMiB);
        theirPeak = std::max(theirPeak, theirsNow->peakMiB);
    }
    state.counters["ours_s"] = benchmark::Counter(Median(ours));
    state.counters["md5sum_s"] = benchmark::Counter(Median(theirs));
    state.counters["ratio_to_md5sum"] = benchmark::Counter(Median(ratios));
    state.counters["peak_MiB"] = benchmark::Counter(oursPeak);
    state.counters["md5sum_peak_MiB"] = benchmark::Counter(theirPeak);
    state.SetBytesProcessed(state.iterations() * setup.bytes);
    std::string label = setup.evicted ? "evicted" : "warm";
    if (setup.pin)
        label += ", processors " + PinnedProcessors().toStdString();
    state.SetLabel(label);
}

void BM_OmbrelMd5_16x64M_4cores(benchmark::State& state)
{
    constexpr std::int64_t kSize = 64LL * 1024 * 1024;
    CompareWithMd5sum(state, {Files(QStringLiteral("64M"), 16, kSize), false, true, 16 * kSize});
}

void BM_OmbrelMd5_10000x4K(benchmark::State& state)
{
    constexpr std::int64_t kSize = 4096;
    CompareWithMd5sum(state, {Files(QStringLiteral("4K"), 10000, kSize), false, false, 10000 * kSize});
}

// state.range(0): 0 warm, 1 evicted before each run.
void BM_OmbrelMd5_1G(benchmark::State& state)
{
    constexpr std::int64_t kSize = 1024LL * 1024 * 1024;
    CompareWithMd5sum(state, {Files(QStringLiteral("1G"), 1, kSize), state.range(0) != 0, false, kSize});
}

BENCHMARK(BM_OmbrelMd5_16x64M_4cores)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OmbrelMd5_10000x4K)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OmbrelMd5_1G)
    ->ArgName("evicted")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
