#include "QuickDigest.h"

#include "Md5Message.h"
#include "RewriteLock.h"
#include "StateBase.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Past these, the program's digest on several threads at once wins more than
// its start-up costs.
constexpr int kMostFiles = 16;
constexpr off_t kMostBytes = 1024 * 1024;

// What the program would do nothing about: a name it prints as it is, given
// as no option would be.
bool PlainName(const char* name)
{
    return name[0] != '\0' && name[0] != '-' && std::strpbrk(name, "\\\n\r") == nullptr;
}

// Whether folder holds nothing but what names list, folders included.
bool HoldsOnly(const std::string& folder, std::initializer_list<const char*> names)
{
    DIR* const dir = ::opendir(folder.c_str());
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

// Whether the user's state folder surely holds nothing a killed run left: no
// journal, no record of a temporary file or of a scratch folder. Only a
// folder that is plainly the user's own and private is looked into; where the
// answer takes more than that, the program finds out.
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
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return false;
    const std::string records = state + "/temporaries";
    if (::lstat(records.c_str(), &st) != 0)
        return errno == ENOENT && HoldsOnly(state, {});
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && HoldsOnly(state, {"temporaries"}) &&
           HoldsOnly(records, {});
}

// The line md5sum prints for the file under name, or nothing when it cannot
// simply be read to its end here.
std::optional<std::string> DigestLine(const char* name, off_t& budget)
{
    // Nothing but a regular file is opened: opening a FIFO would take its
    // writer's bytes from the program, which opens it again. Should one take
    // the name meanwhile, the open does not wait for its writer.
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > budget)
        return std::nullopt;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> line;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= budget) {
        // Not while the program rewrites it in place.
        (void)WaitForRewrite(fd);
        budget -= st.st_size;
        MD5Message message;
        std::uint8_t piece[64 * 1024];
        ssize_t n;
        while ((n = ::read(fd, piece, sizeof piece)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                message.add(piece, static_cast<std::size_t>(n));
        if (n == 0) {
            const MD5State words = message.finish();
            char digits[32];
            MD5WordDigits(words.A, false, digits);
            MD5WordDigits(words.B, false, digits + 8);
            MD5WordDigits(words.C, false, digits + 16);
            MD5WordDigits(words.D, false, digits + 24);
            line = std::string(digits, sizeof digits) + "  " + name + '\n';
        }
    }
    if (::close(fd) != 0 && errno != EINTR)
        return std::nullopt;
    return line;
}

} // namespace

std::optional<int> QuickDigest(int argc, char** argv, int (*outputFailed)(int error))
{
    if (argc < 3 || argc - 2 > kMostFiles || std::strcmp(argv[1], "--md5") != 0)
        return std::nullopt;
    for (int i = 2; i < argc; ++i)
        if (!PlainName(argv[i]))
            return std::nullopt;
    // A digest of a file a killed run left half rewritten would be of neither
    // its old content nor its new one: the program finishes such runs first.
    if (!NothingLeftToFinish())
        return std::nullopt;
    std::string out;
    off_t budget = kMostBytes;
    for (int i = 2; i < argc; ++i) {
        const std::optional<std::string> line = DigestLine(argv[i], budget);
        if (!line)
            return std::nullopt;
        out += *line;
    }
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return outputFailed(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
