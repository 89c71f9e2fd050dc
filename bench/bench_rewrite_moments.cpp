// The last moments of a rewrite: the time from the start of the last check
// that the file is unchanged to the rename it guards, for the backup's rename
// and the file's. A program that takes no locks can change the file unseen
// only in that time.
//
// Timed from outside, by the fault library that lists the run's calls with
// the clock as each one comes: the RC4 run with its backup, on a file of
// 512 KiB on the real disk, with an older backup beside it. The figure is the
// longer of the two, in milliseconds (max_check_to_rename_ms), the median of
// the runs of one iteration each; the check's own two calls are in it, and
// the fault library's cost of listing them.
#include "BenchFiles.h"
#include "PairedTiming.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

BenchDir& Dir()
{
    static BenchDir dir("rewrite-moments");
    return dir;
}

struct LoggedCall {
    QString function;
    QString path;
    QString path2;
    qint64 ns = 0;
};

std::vector<LoggedCall> ReadLog(const QString& path)
{
    QFile file(path);
    std::vector<LoggedCall> calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 6)
            calls.push_back({QString::fromUtf8(f[1]), QString::fromUtf8(f[2]), QString::fromUtf8(f[3]),
                             f[5].toLongLong()});
    }
    return calls;
}

// One RC4 run with its backup under the fault library; true when it ran.
bool RunLogged(const QString& file, const QString& log)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string("LD_PRELOAD=") + OMBREL_FAULTS_SHIM);
    env.push_back("OMBREL_FAULTS_LOG=" + QFile::encodeName(log).toStdString());
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string driver = OMBREL_FAULTS_DRIVER;
    std::string mode = "rc4";
    std::string path = QFile::encodeName(file).toStdString();
    std::string key = "key";
    std::string backup = "1";
    char* argv[] = {driver.data(), mode.data(), path.data(), key.data(), backup.data(), nullptr};
    // What the driver prints would land among the benchmark's own output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The time from the check's first call (the stat of the name) to the rename
// onto target, in milliseconds; negative when the log does not show them.
double CheckToRename(const std::vector<LoggedCall>& calls, const QString& checked, const QString& target)
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const LoggedCall& c = calls[i];
        const bool renamed = (c.function == QLatin1String("rename") && c.path2 == target) ||
                             (c.function == QLatin1String("linkat") && c.path2 == target);
        if (!renamed)
            continue;
        for (std::size_t j = i; j-- > 0;)
            if (calls[j].function == QLatin1String("stat") && calls[j].path == checked)
                return double(c.ns - calls[j].ns) / 1e6;
        return -1;
    }
    return -1;
}

void BM_CheckToRename512K(benchmark::State& state)
{
    // As the run names it, every link resolved.
    const QString file = QFileInfo(Dir().path()).canonicalFilePath() + QStringLiteral("/letter.txt");
    const QString backup = file + QStringLiteral(".bak");
    const QString log = Dir().file(QStringLiteral("calls"));
    std::vector<double> longest;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(file);
        if (!Dir().ok() || !WriteWhole(file, PlainLetters(512 * 1024)) || !WriteWhole(backup, "older"))
            return state.SkipWithError("cannot make the files");
        state.ResumeTiming();
        if (!RunLogged(file, log))
            return state.SkipWithError("the run under the fault library failed");
        const std::vector<LoggedCall> calls = ReadLog(log);
        const double forBackup = CheckToRename(calls, file, backup);
        const double forFile = CheckToRename(calls, file, file);
        if (forBackup < 0 || forFile < 0)
            return state.SkipWithError("no check before a rename in the run's calls");
        longest.push_back(std::max(forBackup, forFile));
    }
    state.counters["max_check_to_rename_ms"] = benchmark::Counter(Median(longest));
}
BENCHMARK(BM_CheckToRename512K)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
