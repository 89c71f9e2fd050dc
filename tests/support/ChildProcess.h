// Work done in a child process, as root or as nobody: root passes every
// permission check, so a test about permissions drops to nobody first.
#pragma once

#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// What the child sends back when it could not give up root.
inline const std::string kCouldNotBecomeNobody = "could not become nobody";

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

enum class As { Self, Nobody };

// Nobody when the tests run as root, else the user as they are: either way, one
// whom the permission bits bind.
inline As Unprivileged()
{
    return IsRoot() ? As::Nobody : As::Self;
}

// Runs work in a child process and returns what it reports. As nobody, the
// child first gives up root for nobody/nogroup, so that permissions hold for it.
inline std::string InChild(As as, const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(channel[0]);
        std::string report;
        if (as == As::Nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 ||
                                 ::setuid(kNobody) != 0 || ::geteuid() != kNobody))
            report = kCouldNotBecomeNobody;
        else
            report = work();
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "child died: " + report;
    return report;
}
