// Work done in a child process, as root, as nobody or as any user and group
// numbers: root passes every permission check, so a test about permissions
// drops its rights first.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <ftw.h>
#include <grp.h>
#include <stdio.h>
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

// Someone the tests act as, by number: a child running as root may take any
// user and group numbers, with no account behind them.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups; // supplementary
};

inline const Identity kNobodyIdentity{kNobody, kNogroup, {}};

// What the child sends back when it could not become the identity asked for.
inline const std::string kCouldNotBecome = "could not become the user asked for";

namespace child_process {

// A user made up by number has no home: the test's, and its state folder,
// would be another user's (Run gives the child a state folder of its own).
inline void LeaveHome()
{
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/nonexistent", 1);
}

// Every rewrite records its temporary file in the user's state folder, which
// must be the user's own: a child that has become someone else gets a fresh
// one (a test that wants another sets its own), gone with the child.
class OwnStateFolder {
public:
    explicit OwnStateFolder(bool wanted)
    {
        if (!wanted || !::mkdtemp(path_))
            return;
        made_ = true;
        ::setenv("XDG_STATE_HOME", path_, 1);
    }
    ~OwnStateFolder()
    {
        if (made_)
            ::nftw(
                path_, [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    OwnStateFolder(const OwnStateFolder&) = delete;
    OwnStateFolder& operator=(const OwnStateFolder&) = delete;

private:
    char path_[64] = "/tmp/ombrel-test-state-XXXXXX";
    bool made_ = false;
};

inline std::string Run(const std::function<bool()>& become, const std::function<std::string()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const uid_t parent = ::geteuid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(channel[0]);
        std::string report = kCouldNotBecome;
        if (become()) {
            const OwnStateFolder state(::geteuid() != parent);
            report = work();
        }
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

inline bool Become(const Identity& who)
{
    LeaveHome();
    return ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setgid(who.gid) == 0 &&
           ::setuid(who.uid) == 0 && ::geteuid() == who.uid;
}

} // namespace child_process

// Runs work in a child process and returns what it reports. As nobody, the
// child first gives up root for nobody/nogroup, so that permissions hold for it.
inline std::string InChild(As as, const std::function<std::string()>& work)
{
    const std::string report =
        child_process::Run([as] { return as == As::Self || child_process::Become(kNobodyIdentity); }, work);
    return report == kCouldNotBecome ? kCouldNotBecomeNobody : report;
}

// Runs work in a child process that has become who (which needs root).
inline std::string InChildAs(const Identity& who, const std::function<std::string()>& work)
{
    return child_process::Run([&who] { return child_process::Become(who); }, work);
}
