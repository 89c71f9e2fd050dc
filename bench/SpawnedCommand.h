// A command run as a script runs it: started with posix_spawnp, its standard
// output read through a pipe to the end, its exit status waited for.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The command's standard output, or nothing if it could not be started or did
// not exit with 0. Standard error goes where the benchmark's goes, or with
// dropErrors to /dev/null. It runs in dir, when given.
inline std::optional<QByteArray> SpawnedOutput(const QStringList& argv, bool dropErrors = false,
                                               const QString& dir = QString())
{
    std::vector<QByteArray> native;
    for (const QString& a : argv)
        native.push_back(QFile::encodeName(a));
    std::vector<char*> args;
    for (QByteArray& a : native)
        args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (dropErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray where = QFile::encodeName(dir);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, n);
    ::close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}
