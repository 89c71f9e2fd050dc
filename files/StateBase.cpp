#include "StateBase.h"

#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string StateBaseFolder()
{
    const char* const xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* const home = std::getenv("HOME");
    struct stat st {};
    if (home != nullptr && home[0] == '/' && (::stat(home, &st) != 0 || st.st_uid == ::geteuid()))
        return std::string(home) + "/.local/state";
    // The reentrant form: a rewrite may make two new files at once.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        entry.pw_dir != nullptr && entry.pw_dir[0] == '/')
        return std::string(entry.pw_dir) + "/.local/state";
    return {};
}
