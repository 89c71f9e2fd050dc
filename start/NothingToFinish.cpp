/*
 * Judges by names and metadata alone, opening no file inside the state folder. The checks go
 * inwards, from the base folder to ombrel to temporaries, each made only once the one before has
 * passed.
 */
#include "NothingToFinish.h"

#include "StateBase.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether folder holds nothing but what names list, folders included.
bool HoldsOnly(const std::string& folder, std::initializer_list<const char*> names)
{
    DIR* const dir = ::opendir(folder.c_str());
    // A folder that cannot be listed counts as holding something else.
    if (dir == nullptr)
        return false;
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool known = false;
        for (const char* name : names)
            known = known || std::strcmp(entry->d_name, name) == 0;
        only = only && known;
    }
    ::closedir(dir);
    return only;
}

} // namespace

bool NothingLeftToFinish()
{
    const std::string base = StateBaseFolder();
    // No home: the program keeps nothing, and finds nothing to finish.
    if (base.empty())
        return true;
    struct stat st {};
    const std::string state = base + "/ombrel";
    if (::lstat(state.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    // lstat() does not follow a link, so a link named ombrel gives false here. So does mode 0750:
    // 0750 & 077 leaves 050.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return false;
    const std::string records = state + "/temporaries";
    // errno is tested first, since the calls in HoldsOnly() may overwrite it. With an empty list,
    // one entry gives false.
    if (::lstat(records.c_str(), &st) != 0)
        return errno == ENOENT && HoldsOnly(state, {});
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && HoldsOnly(state, {"temporaries"}) &&
           HoldsOnly(records, {});
}
