#include "ProgramLoader.h"

#include "ProgramEntry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

void* Library()
{
    static void* const library = []() -> void* {
        // The program's own file, wherever it was started from: argv[0] may
        // be a bare name found on the PATH, or a link. The system's own link
        // to it is its whole path, every link on the way resolved.
        char program[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
        if (length <= 0) {
            std::fprintf(stderr, "ombrel: cannot find the program's library: /proc/self/exe: %s\n",
                         std::strerror(errno));
            return nullptr;
        }
        std::string folder(program, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
        std::string reason;
        for (const std::string& place :
             {folder + OMBREL_PROGRAM_FROM_BIN "/" + kProgramLibraryName, folder + kProgramLibraryName}) {
            if (::access(place.c_str(), F_OK) != 0) {
                if (errno != ENOENT)
                    reason = place + ": " + std::strerror(errno);
                continue;
            }
            // Never closed: the program's statics live until the process ends.
            if (void* const opened = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL))
                return opened;
            reason = ::dlerror();
        }
        if (reason.empty())
            reason = folder + OMBREL_PROGRAM_FROM_BIN "/" + kProgramLibraryName + ": no such file";
        std::fprintf(stderr, "ombrel: cannot load the program's library: %s\n", reason.c_str());
        return nullptr;
    }();
    return library;
}

} // namespace

void* ProgramFunction(const char* symbol)
{
    void* const library = Library();
    if (library == nullptr)
        return nullptr;
    void* const function = ::dlsym(library, symbol);
    if (function == nullptr)
        std::fprintf(stderr, "ombrel: cannot load the program's library: %s\n", ::dlerror());
    return function;
}
