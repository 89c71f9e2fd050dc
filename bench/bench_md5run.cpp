// The MD5 run on files of hundreds of megabytes: its throughput against
// OpenSSL's MD5 over the same file, and its peak memory, which must not grow
// with the file.
#include "BenchFiles.h"
#include "Md5Run.h"
#include "NullWindow.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

// Files made once per program, on first use, and kept until it ends: the
// scratch file goes under the system's temporary place, the input on the real
// disk beside the other benchmarks' files.
QString InputFile(std::int64_t size)
{
    static BenchDir dir("md5run");
    const QString path = dir.file(QStringLiteral("input-%1").arg(size));
    if (!dir.ok() || (!QFile::exists(path) && !WriteRandomFile(path, size)))
        return {};
    return path;
}

// OpenSSL's digest of the file, read in 64 KiB pieces: the reference.
QByteArray opensslMd5(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    MD5_CTX ctx;
    MD5_Init(&ctx);
    static unsigned char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        MD5_Update(&ctx, buffer, std::size_t(n));
    ::close(fd);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &ctx);
    return QByteArray(reinterpret_cast<const char*>(digest), MD5_DIGEST_LENGTH);
}

// The run's digest text as the 16 bytes of the digest.
QByteArray digestBytes(const QString& text)
{
    return QByteArray::fromHex(QString(text).remove(QLatin1Char(' ')).toLatin1());
}

void runOnce(benchmark::State& state, NullWindow& window, const QString& path)
{
    window.file = path;
    window.key.clear();
    MD5FileRun(window);
    if (window.key.isEmpty())
        state.SkipWithError("the run showed no digest");
}

void BM_MD5Run256M(benchmark::State& state)
{
    const QString path = InputFile(256 * MiB);
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    NullWindow window;
    for (auto _ : state)
        runOnce(state, window, path);
    if (digestBytes(window.key) != opensslMd5(path))
        state.SkipWithError("the run's digest differs from OpenSSL's");
    state.SetBytesProcessed(state.iterations() * 256 * MiB);
}
BENCHMARK(BM_MD5Run256M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSSL_MD5File256M(benchmark::State& state)
{
    const QString path = InputFile(256 * MiB);
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(opensslMd5(path));
    state.SetBytesProcessed(state.iterations() * 256 * MiB);
}
BENCHMARK(BM_OpenSSL_MD5File256M)->Unit(benchmark::kMillisecond)->UseRealTime();

// One run over 1 GiB: the resident set may rise by the run's buffer, not by the
// file (the page cache holds the file and its scratch copy, not the process).
void BM_MD5RunPeakMemory1G(benchmark::State& state)
{
    const QString path = InputFile(1024 * MiB);
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    NullWindow window;
    std::int64_t over = 0;
    for (auto _ : state) {
        // Freed heap pages go back to the system first, so that the run's
        // buffer shows in the peak even where it reuses them.
        ::malloc_trim(0);
        const std::int64_t baseline = peak_memory::resetAndBaseline();
        runOnce(state, window, path);
        over = peak_memory::peak() - baseline;
    }
    state.counters["peak_over_baseline_bytes"] = benchmark::Counter(double(over));
    state.counters["peak_over_baseline_MiB"] = benchmark::Counter(double(over) / double(MiB));
    state.SetBytesProcessed(state.iterations() * 1024 * MiB);
}
BENCHMARK(BM_MD5RunPeakMemory1G)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
