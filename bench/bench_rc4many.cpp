// `ombrel --rc4` over many files in one folder, 4 KiB to 512 KiB each, against
// a plain atomic rewrite of the same number and sizes of files written here
// with OpenSSL's RC4: each file read whole, enciphered, written to a new file
// beside it, synced, renamed over it, and the folder synced, one file after
// another (targets: at most 1.15 times the plain rewrite without the backup,
// 1.25 with it; over 10,000 files the time per file within 10% of the figure
// over 1,000).
//
// The two sides work on two folders of files of the same sizes on the same
// disk (OMBREL_BENCH_DIR, else /var/tmp), so that neither has to be restored
// between turns: the program's folder is encrypted and decrypted in turn, the
// plain rewrite's enciphered and deciphered. Each iteration times an
// encryption by the program and the plain rewrite back to back, then a
// decryption and the plain rewrite, the order swapping from one iteration to
// the next, every file synced before. ratio_to_plain_rewrite is the median of
// the encryptions' ratios (with the backup on, only encryptions write one);
// ms_per_file is the program's time per file when encrypting.
#include "BenchFiles.h"
#include "PairedTiming.h"

#define OPENSSL_SUPPRESS_DEPRECATED // RC4 is deprecated, but it is the reference
#include <openssl/rc4.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifdef OMBREL_PROGRAM

namespace {

constexpr std::int64_t kSmallest = 4 * 1024;
constexpr std::int64_t kLargest = 512 * 1024;
constexpr char kKey[] = "пароль для замера";

// count files of sizes drawn evenly from 4 KiB to 512 KiB, the same sizes in
// every folder made with the same count.
class ManyFiles {
public:
    ManyFiles(const char* tag, int count) : dir_(tag)
    {
        if (!dir_.ok())
            return;
        std::mt19937 random(11);
        std::uniform_int_distribution<std::int64_t> size(kSmallest, kLargest);
        const QByteArray letters = PlainLetters(kLargest);
        for (int n = 0; n < count; ++n) {
            const QString path = dir_.file(QStringLiteral("file-%1.txt").arg(n, 5, 10, QLatin1Char('0')));
            if (!WriteWhole(path, letters.left(static_cast<qsizetype>(size(random)))))
                return;
            paths_.push_back(QFile::encodeName(path));
        }
        ok_ = syncAll();
    }

    bool ok() const { return ok_; }
    const std::vector<QByteArray>& paths() const { return paths_; }

    // Every file and the folder on disk, so that no writeback of the turn
    // before falls into the next one.
    bool syncAll() const
    {
        const int all =
            ::open(QFile::encodeName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (all < 0)
            return false;
        const bool synced = ::syncfs(all) == 0;
        ::close(all);
        return synced;
    }

private:
    BenchDir dir_;
    std::vector<QByteArray> paths_;
    bool ok_ = false;
};

// ombrel --rc4 [--no-backup] over every file, the key on its standard input.
bool RunProgram(const std::vector<QByteArray>& paths, bool backup)
{
    std::vector<QByteArray> arguments{QByteArrayLiteral(OMBREL_PROGRAM), QByteArrayLiteral("--rc4")};
    if (!backup)
        arguments.push_back(QByteArrayLiteral("--no-backup"));
    arguments.push_back(QByteArrayLiteral("--"));
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (QByteArray& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    const std::string line = std::string(kKey) + "\n";
    const bool keyed = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(in[1]);
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return keyed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The plain atomic rewrite of one file, its bytes run through OpenSSL's RC4.
bool PlainRewrite(const QByteArray& path, std::vector<unsigned char>& buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const auto size = static_cast<std::size_t>(st.st_size);
    buffer.resize(size);
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t got = ::read(fd, buffer.data() + done, size - done);
        ok = got > 0;
        done += ok ? static_cast<std::size_t>(got) : 0;
    }
    ::close(fd);
    if (!ok)
        return false;
    RC4_KEY key;
    RC4_set_key(&key, static_cast<int>(sizeof kKey - 1), reinterpret_cast<const unsigned char*>(kKey));
    RC4(&key, size, buffer.data(), buffer.data());

    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash);
    const QByteArray temporary = folder + "/." + path.mid(slash + 1) + ".new";
    const int out =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
        return false;
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t put = ::write(out, buffer.data() + done, size - done);
        ok = put > 0;
        done += ok ? static_cast<std::size_t>(put) : 0;
    }
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), path.constData()) == 0;
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return ok;
}

bool PlainRewriteAll(const std::vector<QByteArray>& paths)
{
    std::vector<unsigned char> buffer;
    for (const QByteArray& path : paths)
        if (!PlainRewrite(path, buffer))
            return false;
    return true;
}

// Arguments: the number of files, and 1 for the backup.
void BM_RC4ManyFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool backup = state.range(1) != 0;
    const ManyFiles program("rc4many-program", count);
    const ManyFiles plain("rc4many-plain", count);
    if (!program.ok() || !plain.ok()) {
        state.SkipWithError("cannot make the files");
        return;
    }
    std::vector<double> encryptRatios;
    std::vector<double> decryptRatios;
    std::vector<double> programTimes;
    std::vector<double> plainTimes;
    bool programFirst = true;
    for (auto _ : state) {
        for (const bool encrypting : {true, false}) {
            double ours = 0;
            double theirs = 0;
            const char* failure = nullptr;
            const auto timeProgram = [&] {
                if (!program.syncAll())
                    failure = "cannot sync the files";
                ours = Timed([&] {
                    if (!RunProgram(program.paths(), backup))
                        failure = "ombrel --rc4 did not complete";
                });
            };
            const auto timePlain = [&] {
                if (!plain.syncAll())
                    failure = "cannot sync the files";
                theirs = Timed([&] {
                    if (!PlainRewriteAll(plain.paths()))
                        failure = "the plain rewrite did not complete";
                });
            };
            if (programFirst) {
                timeProgram();
                timePlain();
            } else {
                timePlain();
                timeProgram();
            }
            if (failure) {
                state.SkipWithError(failure);
                return;
            }
            (encrypting ? encryptRatios : decryptRatios).push_back(ours / theirs);
            if (encrypting) {
                programTimes.push_back(ours);
                plainTimes.push_back(theirs);
                state.SetIterationTime(ours);
            }
        }
        programFirst = !programFirst;
    }
    if (encryptRatios.empty())
        return;
    state.counters["ratio_to_plain_rewrite"] = benchmark::Counter(Median(encryptRatios));
    state.counters["decrypt_ratio"] = benchmark::Counter(Median(decryptRatios));
    state.counters["ms_per_file"] = benchmark::Counter(Median(programTimes) * 1e3 / count);
    state.counters["plain_ms_per_file"] = benchmark::Counter(Median(plainTimes) * 1e3 / count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RC4ManyFiles)
    ->ArgNames({"files", "backup"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

} // namespace

#endif // OMBREL_PROGRAM
