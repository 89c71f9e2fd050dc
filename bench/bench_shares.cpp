// Encrypting a 512 KB file with the backup on an SMB share, through gvfs's
// FUSE bridge and through smbnetfs, against what a user would do by hand on
// the same share: cp of the same bytes onto it and mv over the old file
// (target: at most 2 times that). The servers and clients come up on
// 127.0.0.1 for the run (tests/support/ShareServers.h), which needs root;
// the work is the mounting user's, timed in a child process of theirs, the
// two sides in turns, the order swapping from one pair to the next.
// ratio_to_cp_mv is the median of the pairs' ratios.
#include "BenchFiles.h"
#include "NullWindow.h"
#include "PairedTiming.h"
#include "Rc4Run.h"
#include "ShareServers.h"
#include "SpawnedCommand.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace shares;

constexpr qsizetype kFileSize = 524288;
constexpr int kPairs = 30;

enum class SmbClient { Smbnetfs, Gvfs };

// kPairs pairs of times in seconds, "ours theirs" a line, timed in folder by
// the user; or why not.
std::string TimedPairs(const QString& folder, const QString& local)
{
    const QByteArray plain = QByteArray(kFileSize, 'p');
    const QString path = folder + QStringLiteral("/letter.txt");
    const QString copied = folder + QStringLiteral("/copied.txt");
    const QString aside = folder + QStringLiteral("/.copied.txt.part");
    if (!WriteWhole(local, plain) || !WriteWhole(path, plain) || !WriteWhole(copied, plain))
        return "error: cannot write the files";
    std::ostringstream out;
    bool oursFirst = true;
    for (int pair = 0; pair < kPairs; ++pair) {
        NullWindow window;
        window.file = path;
        window.key = QStringLiteral("ключ");
        window.backup = true;
        bool copiedByHand = false;
        const auto [ours, theirs] = TimedInTurns(
            oursFirst, [&] { RC4FileRun(window); },
            [&] {
                copiedByHand = SpawnedOutput({QStringLiteral("cp"), local, aside}) &&
                               SpawnedOutput({QStringLiteral("mv"), aside, copied});
            });
        if (!window.file.isEmpty() || !copiedByHand || !WriteWhole(path, plain))
            return "error: a run or the copy failed";
        out << ours << ' ' << theirs << '\n';
    }
    return out.str();
}

void EncryptWithBackupOverCp(benchmark::State& state, SmbClient which)
{
    const QString why = WhyNot({QStringLiteral("smbd"), QStringLiteral("useradd"),
                                which == SmbClient::Smbnetfs ? QStringLiteral("smbnetfs")
                                                             : QStringLiteral("/usr/libexec/gvfsd-fuse")});
    if (!why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    MadeUpUser user(root.path() + QStringLiteral("/home"));
    const QString served = root.path() + QStringLiteral("/served");
    QDir().mkpath(served);
    user.own(served, 0755);
    SambaServer samba(root.path() + QStringLiteral("/samba"), served, user);
    ClientMount mount;
    const bool mounted = user.failure().isEmpty() && samba.failure().isEmpty() &&
                         (which == SmbClient::Smbnetfs
                              ? mount.smbnetfs(user, root.path() + QStringLiteral("/mnt"), samba)
                              : mount.gvfs(user, root.path() + QStringLiteral("/run"),
                                           QStringLiteral("smb://127.0.0.1:%1/share").arg(samba.port())));
    if (!mounted) {
        state.SkipWithError((user.failure() + samba.failure() + mount.failure()).toStdString().c_str());
        return;
    }
    // The bytes cp copies lie on the local disk, as the user's own file would.
    const QString local = user.home() + QStringLiteral("/letter-local.txt");
    const std::string timed = InChildAs(user.identity(), [&] { return TimedPairs(mount.share(), local); });
    std::istringstream lines(timed);
    std::vector<std::pair<double, double>> pairs;
    for (double ours = 0, theirs = 0; lines >> ours >> theirs;)
        pairs.emplace_back(ours, theirs);
    if (pairs.size() != static_cast<std::size_t>(kPairs)) {
        state.SkipWithError(timed.empty() ? "the timing child reported nothing" : timed.c_str());
        return;
    }
    std::vector<double> ratios;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [ours, theirs] = pairs[next++ % pairs.size()];
        state.SetIterationTime(ours);
        ratios.push_back(ours / theirs);
    }
    state.counters["ratio_to_cp_mv"] = benchmark::Counter(Median(ratios));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_SmbnetfsEncryptWithBackupOverCpMv(benchmark::State& state)
{
    EncryptWithBackupOverCp(state, SmbClient::Smbnetfs);
}
BENCHMARK(BM_SmbnetfsEncryptWithBackupOverCpMv)
    ->UseManualTime()
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);

void BM_GvfsSmbEncryptWithBackupOverCpMv(benchmark::State& state)
{
    EncryptWithBackupOverCp(state, SmbClient::Gvfs);
}
BENCHMARK(BM_GvfsSmbEncryptWithBackupOverCpMv)
    ->UseManualTime()
    ->Iterations(kPairs)
    ->Unit(benchmark::kMillisecond);

} // namespace
