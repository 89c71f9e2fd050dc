// The MD5 run clicked through the real window (offscreen) on a file read from
// slow storage, a USB stick or a network share at 10 MB/s: the window must
// still get its events at least every 50 ms (max_gap_ms).
//
// The slow storage is this program's own read(): it stands in front of the C
// library's for the whole benchmark program and, once a benchmark names a
// file, waits after each read of that file for as long as the bytes it gave
// would take at the chosen rate. Every other read passes straight through.
// Without FUSE or a throttled block device (neither is at hand in a
// container), that is the honest way to make the run's own reads slow and
// nothing else.
#ifdef OMBREL_BENCH_GUI

// The checked read() that fortified headers put in read()'s place would stand
// between the run and this one.
#undef _FORTIFY_SOURCE

#include "BenchFiles.h"
#include "EventLoopGaps.h"
#include "MainForm.h"
#include "MessageBox.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The slowed file, by device and inode; bytes per second, 0 when none is.
std::atomic<std::uint64_t> slowRate{0};
std::atomic<dev_t> slowDevice{0};
std::atomic<ino_t> slowInode{0};

using ReadFunction = ssize_t (*)(int, void*, size_t);

ReadFunction RealRead()
{
    static const auto real = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    return real;
}

bool IsSlowed(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == slowDevice.load() && st.st_ino == slowInode.load();
}

// Slows the reads of the file at path to rate bytes per second for its
// lifetime.
class SlowStorage {
public:
    SlowStorage(const QString& path, std::uint64_t rate)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        slowDevice = st.st_dev;
        slowInode = st.st_ino;
        slowRate = rate;
    }
    ~SlowStorage() { slowRate = 0; }
    SlowStorage(const SlowStorage&) = delete;
    SlowStorage& operator=(const SlowStorage&) = delete;
};

constexpr std::int64_t kFileSize = 16LL * 1024 * 1024;
constexpr std::uint64_t kRate = 10'000'000; // bytes per second

void BM_MD5RunFormSlowSource16M(benchmark::State& state)
{
    BenchDir dir("form-slow");
    const QString path = dir.file(QStringLiteral("on-a-stick.bin"));
    if (!dir.ok() || !WriteRandomFile(path, kFileSize)) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    auto form = std::make_unique<TMainForm>();
    form->show();
    QCoreApplication::processEvents();
    form->AlgBox->setCurrentIndex(1);

    const SlowStorage slow(path, kRate);
    MeasureDigestRunGaps(state, *form, path, kFileSize);
}
BENCHMARK(BM_MD5RunFormSlowSource16M)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

// The C library's read() for everything but the slowed file.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    const ssize_t got = RealRead()(fd, buffer, count);
    const std::uint64_t rate = slowRate.load(std::memory_order_relaxed);
    if (rate != 0 && got > 0 && IsSlowed(fd))
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::uint64_t(got) * 1'000'000'000 / rate));
    return got;
}

#endif // OMBREL_BENCH_GUI
