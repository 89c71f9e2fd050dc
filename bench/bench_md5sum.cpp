// The MD5 run on a 512 MiB file against md5sum on the same file, as the user
// would compare them: wall-clock time, with the page cache warm, and with the
// file dropped from it before each run of either (posix_fadvise DONTNEED).
//
// Each iteration times both, one after the other, the order swapping from one
// iteration to the next so that a drift in the machine's load falls on both
// alike; the counters give each side's mean and the ratio of the sums
// (ours / md5sum, below 1 is faster). The benchmark's own time is ours.
//
// Ours is measured twice: the window's run, through the library with the null
// window (BM_MD5Run512M_vs_md5sum), and the command line, `ombrel --md5` with
// the file's path as its last argument (BM_OmbrelMd5_512M_vs_md5sum).
// OMBREL_MD5_COMMAND names another command for the latter; its standard output
// must hold the digest in hex, with or without spaces.
//
// The input and the scratch file both live on the real disk: the run's
// temporary place (TMPDIR) points into the benchmarks' directory meanwhile.
// BM_MD5RunTmpfs512M_vs_md5sum puts the scratch file on tmpfs instead (a
// private folder on /dev/shm, as /tmp is on many systems), the input staying
// on the disk, warm.
#include "BenchFiles.h"
#include "Md5Run.h"
#include "NullWindow.h"
#include "PairedTiming.h"
#include "SpawnedCommand.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kFileSize = 512LL * 1024 * 1024;

BenchDir& Dir()
{
    static BenchDir dir("md5sum");
    return dir;
}

// The input, made once and synced, so that dropping it from the page cache
// drops every page (dirty pages would stay).
QString InputFile()
{
    const QString path = Dir().file(QStringLiteral("input-512M"));
    if (!Dir().ok())
        return {};
    if (!QFile::exists(path)) {
        if (!WriteRandomFile(path, kFileSize))
            return {};
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            return {};
        ::close(fd);
    }
    return path;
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

// Reads the whole file once, so that the warm runs find it in the page cache.
void Warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

// The 32 hex digits of a digest found in text, lower case; empty if none.
QString DigestIn(const QByteArray& text)
{
    const QString squeezed = QString::fromLatin1(text).remove(QLatin1Char(' '));
    static const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]{32}"));
    const QRegularExpressionMatch match = hex.match(squeezed);
    return match.hasMatch() ? match.captured(0).toLower() : QString();
}

// Runs argv, the file's path appended, and returns its standard output, or
// nothing if it could not be started or did not exit with 0.
std::optional<QByteArray> RunCommand(QStringList argv, const QString& path)
{
    argv << path;
    return SpawnedOutput(argv);
}

// The window's run, through the library. Returns the digest it showed, empty
// on failure.
QString RunDigest(const QString& path)
{
    NullWindow window;
    window.file = path;
    MD5FileRun(window);
    return DigestIn(window.key.toLatin1());
}

// `ombrel --md5`, or the command named by OMBREL_MD5_COMMAND; empty when
// there is neither.
QStringList CommandLine()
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

QString CommandDigest(const QString& path)
{
    const std::optional<QByteArray> out = RunCommand(CommandLine(), path);
    return out ? DigestIn(*out) : QString();
}

QString Md5sumDigest(const QString& path)
{
    const std::optional<QByteArray> out = RunCommand({QStringLiteral("md5sum")}, path);
    return out ? DigestIn(*out) : QString();
}

// Sets TMPDIR for the benchmark's lifetime and puts the old value back.
class TemporaryPlace {
public:
    explicit TemporaryPlace(const QByteArray& place)
        : old_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", place);
    }
    ~TemporaryPlace()
    {
        if (had_)
            qputenv("TMPDIR", old_);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryPlace(const TemporaryPlace&) = delete;
    TemporaryPlace& operator=(const TemporaryPlace&) = delete;

private:
    QByteArray old_;
    bool had_;
};

// A private folder on /dev/shm for the run's scratch file, gone with its
// object; empty when there is no tmpfs there.
class TmpfsPlace {
public:
    TmpfsPlace()
    {
        QByteArray pattern("/dev/shm/ombrel-bench-XXXXXX");
        struct statfs kind {};
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        path_ = pattern;
        if (::statfs(path_.constData(), &kind) != 0 || kind.f_type != TMPFS_MAGIC) {
            ::rmdir(path_.constData());
            path_.clear();
        }
    }
    ~TmpfsPlace()
    {
        if (!path_.isEmpty())
            ::rmdir(path_.constData());
    }
    TmpfsPlace(const TmpfsPlace&) = delete;
    TmpfsPlace& operator=(const TmpfsPlace&) = delete;
    const QByteArray& path() const { return path_; }

private:
    QByteArray path_;
};

// state.range(0): 0 warm, 1 evicted before each run. scratchPlace: the run's
// TMPDIR, the benchmarks' folder on the disk unless given.
void CompareWithMd5sum(benchmark::State& state, QString (*oursDigestOf)(const QString&),
                       const QByteArray& scratchPlace = {})
{
    const bool evicted = state.range(0) != 0;
    const QString path = InputFile();
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    const TemporaryPlace place(scratchPlace.isEmpty() ? QFile::encodeName(Dir().path()) : scratchPlace);
    if (!evicted)
        Warm(path);

    double ours = 0;
    double theirs = 0;
    bool oursFirst = false;
    for (auto _ : state) {
        double oursNow = 0;
        double theirsNow = 0;
        QString oursDigest;
        QString theirDigest;
        // One digest of the file, from the cache as the benchmark has it.
        const auto timed = [&](auto digestOf, QString& digest, double& seconds) {
            if (evicted)
                Evict(path);
            seconds = Timed([&] { digest = digestOf(path); });
        };
        const auto timeOurs = [&] { timed(oursDigestOf, oursDigest, oursNow); };
        const auto timeTheirs = [&] { timed(Md5sumDigest, theirDigest, theirsNow); };
        if (oursFirst) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        oursFirst = !oursFirst;
        if (theirDigest.isEmpty()) {
            state.SkipWithError("md5sum failed");
            return;
        }
        if (oursDigest != theirDigest) {
            state.SkipWithError("the run's digest differs from md5sum's");
            return;
        }
        state.SetIterationTime(oursNow);
        ours += oursNow;
        theirs += theirsNow;
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = benchmark::Counter(ours / n);
    state.counters["md5sum_s"] = benchmark::Counter(theirs / n);
    state.counters["ratio_to_md5sum"] = benchmark::Counter(ours / theirs);
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.SetLabel(evicted ? "evicted" : scratchPlace.isEmpty() ? "warm" : "warm, scratch on tmpfs");
}

void BM_MD5Run512M_vs_md5sum(benchmark::State& state)
{
    CompareWithMd5sum(state, RunDigest);
}

void BM_MD5RunTmpfs512M_vs_md5sum(benchmark::State& state)
{
    const TmpfsPlace tmpfs;
    if (tmpfs.path().isEmpty()) {
        state.SkipWithError("no tmpfs at /dev/shm");
        return;
    }
    CompareWithMd5sum(state, RunDigest, tmpfs.path());
}

void BM_OmbrelMd5_512M_vs_md5sum(benchmark::State& state)
{
    if (CommandLine().isEmpty()) {
        state.SkipWithError("no program to run: built without the window, and OMBREL_MD5_COMMAND unset");
        return;
    }
    CompareWithMd5sum(state, CommandDigest);
}

// Warm and evicted, two pairs of digests each: a 512 MiB file takes seconds.
void WarmAndEvicted(benchmark::internal::Benchmark* b)
{
    b->ArgName("evicted")->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_MD5Run512M_vs_md5sum)->Apply(WarmAndEvicted);
BENCHMARK(BM_OmbrelMd5_512M_vs_md5sum)->Apply(WarmAndEvicted);
BENCHMARK(BM_MD5RunTmpfs512M_vs_md5sum)
    ->ArgName("evicted")
    ->Arg(0)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
