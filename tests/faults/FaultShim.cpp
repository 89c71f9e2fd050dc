// A preloaded library that sits between a program and the C library's file
// calls, to list them and to make one of them fail.
//
// It counts only calls made by the thread that armed it, and by the threads
// that thread starts while armed, between ombrel_faults_arm() and
// ombrel_faults_disarm(), so that the loader's, the C++ run time's and Qt's
// own start-up leave the numbering alone and the same run numbers its calls
// the same way every time. (The runs' own threads take turns with the thread
// that starts them at the file calls, so the numbering holds with them too.)
//
// Environment, read when armed:
//   OMBREL_FAULTS_LOG   file that gets one line per counted call:
//                       "index<TAB>function<TAB>path<TAB>second path<TAB>what<TAB>ns"
//                       (the path a descriptor call concerns is the
//                       descriptor's; "what" says how it was opened, and whether
//                       it was written to; ns is the monotonic clock as the
//                       call came, in nanoseconds)
//   OMBREL_FAULTS_FAIL  index (from 1) of the call to fail, or up to four
//                       indices with commas between; none when unset
//   OMBREL_FAULTS_HOW   how that call fails: an errno name (EIO, ENOSPC, ...),
//                       "short" (a read or write moves a little over half the
//                       bytes asked for), "zero" (a read returns 0, as at the
//                       end; a write returns 0, having written nothing) or
//                       "kill" (the process is killed just before the call,
//                       which is also just after the one before)
//   OMBREL_FAULTS_MATCH "function:what" fails every counted call of that
//                       function whose "what" holds that word ("fsync:dir"),
//                       as OMBREL_FAULTS_HOW says
//   OMBREL_FAULTS_APPEND_AT, OMBREL_FAULTS_APPEND_TO
//                       just before the call of that index, one byte is
//                       appended to that file, as another program that takes
//                       no locks would
//   OMBREL_FAULTS_SLOW_WRITE_US
//                       every counted write first waits this many microseconds,
//                       as on a slow disk
//   OMBREL_FAULTS_PLANT a file of this name is planted in every directory
//                       mkdtemp makes, right after it makes it
//   OMBREL_FAULTS_ARM_AT_LOAD
//                       when set, the shim arms itself as it is loaded, for a
//                       program that does not arm it (the count then includes
//                       its start-up)
// Listing a directory (opendir, fdopendir, getdents64) is listed too, so that
// a test can tell which folders a run searched.
// The checked inline forms of open and read would stand in the way of the
// definitions below.
#undef _FORTIFY_SOURCE

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

enum class How { Errno, Short, Zero, Kill };

struct State {
    std::atomic<bool> armed{false};
    pthread_t thread{};
    pthread_mutex_t counter = PTHREAD_MUTEX_INITIALIZER; // for count, the log and written
    long count = 0;
    long failAt[4] = {};
    How how = How::Errno;
    int error = EIO;
    int logFd = -1;
    char matchFunction[128] = {};
    char matchWhat[128] = {};
    long appendAt = 0;
    char appendTo[4096] = {};
    long slowWriteUs = 0;
    char plant[256] = {};
    std::atomic<bool> written[4096] = {};
};

State state;

// The shim's own calls are never counted.
thread_local bool inside = false;
// This thread was started by a counted one while the shim was armed.
thread_local bool startedWhileArmed = false;

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

#define REAL(name)                                                                                           \
    static const auto real = next<decltype(&::name)>(#name);                                                 \
    if (!real) {                                                                                             \
        errno = ENOSYS;                                                                                      \
        return -1;                                                                                           \
    }

struct ErrnoName {
    const char* name;
    int value;
};
constexpr ErrnoName kErrnoNames[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                                     {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},
                                     {"EINTR", EINTR},   {"ENOMEM", ENOMEM}, {"EOPNOTSUPP", EOPNOTSUPP}};

void copySetting(const char* name, char* into, std::size_t size)
{
    const char* value = std::getenv(name);
    into[0] = '\0';
    if (value)
        std::snprintf(into, size, "%s", value);
}

void readSettings()
{
    char match[128];
    copySetting("OMBREL_FAULTS_MATCH", match, sizeof match);
    char* colon = std::strchr(match, ':');
    state.matchFunction[0] = state.matchWhat[0] = '\0';
    if (colon) {
        *colon = '\0';
        std::snprintf(state.matchFunction, sizeof state.matchFunction, "%s", match);
        std::snprintf(state.matchWhat, sizeof state.matchWhat, "%s", colon + 1);
    }
    const char* appendAt = std::getenv("OMBREL_FAULTS_APPEND_AT");
    state.appendAt = appendAt ? std::strtol(appendAt, nullptr, 10) : 0;
    copySetting("OMBREL_FAULTS_APPEND_TO", state.appendTo, sizeof state.appendTo);
    const char* slow = std::getenv("OMBREL_FAULTS_SLOW_WRITE_US");
    state.slowWriteUs = slow ? std::strtol(slow, nullptr, 10) : 0;
    copySetting("OMBREL_FAULTS_PLANT", state.plant, sizeof state.plant);
    const char* fail = std::getenv("OMBREL_FAULTS_FAIL");
    for (long& at : state.failAt) {
        char* end = nullptr;
        at = fail ? std::strtol(fail, &end, 10) : 0;
        fail = fail && *end == ',' ? end + 1 : nullptr;
    }
    const char* how = std::getenv("OMBREL_FAULTS_HOW");
    state.how = How::Errno;
    state.error = EIO;
    if (how && std::strcmp(how, "short") == 0)
        state.how = How::Short;
    else if (how && std::strcmp(how, "zero") == 0)
        state.how = How::Zero;
    else if (how && std::strcmp(how, "kill") == 0)
        state.how = How::Kill;
    else if (how) {
        for (const ErrnoName& e : kErrnoNames)
            if (std::strcmp(how, e.name) == 0)
                state.error = e.value;
    }
}

bool counting()
{
    return state.armed.load(std::memory_order_acquire) && !inside &&
           (pthread_equal(pthread_self(), state.thread) || startedWhileArmed);
}

// Appends text to the log through the system call itself, which the shim does
// not wrap.
void logText(const char* text)
{
    if (state.logFd < 0)
        return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::syscall(SYS_write, state.logFd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void describeFd(int fd, char* path, std::size_t pathSize, char* what, std::size_t whatSize)
{
    path[0] = '\0';
    what[0] = '\0';
    if (fd == AT_FDCWD) {
        std::snprintf(path, pathSize, ".");
        return;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, pathSize - 1);
    path[n > 0 ? n : 0] = '\0';
    struct stat st {};
    const char* type = "?";
    if (::syscall(SYS_fstat, fd, &st) == 0)
        type = S_ISREG(st.st_mode) ? "reg" : S_ISDIR(st.st_mode) ? "dir" : "other";
    const int flags = ::fcntl(fd, F_GETFL);
    const int access = flags & O_ACCMODE;
    std::snprintf(what, whatSize, "%s,%s%s", type,
                  flags < 0            ? "?"
                  : access == O_RDONLY ? "rd"
                  : access == O_WRONLY ? "wr"
                                       : "rdwr",
                  fd >= 0 && fd < 4096 && state.written[fd] ? ",written" : "");
}

void describeFlags(int flags, char* what, std::size_t whatSize)
{
    const int access = flags & O_ACCMODE;
    std::snprintf(what, whatSize, "%s%s%s%s%s%s",
                  access == O_RDONLY   ? "rd"
                  : access == O_WRONLY ? "wr"
                                       : "rdwr",
                  (flags & O_TMPFILE) == O_TMPFILE ? ",tmpfile"
                  : (flags & O_DIRECTORY)          ? ",directory"
                                                   : "",
                  flags & O_CREAT ? ",creat" : "", flags & O_EXCL ? ",excl" : "",
                  flags & O_TRUNC ? ",trunc" : "", flags & O_NOFOLLOW ? ",nofollow" : "");
}

// A path as the call sees it: one relative to a directory descriptor is shown
// under that directory's own path.
void append(char* out, std::size_t outSize, const char* text)
{
    const std::size_t used = std::strlen(out);
    const std::size_t room = outSize - 1 - used;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(out + used, text, length);
    out[used + length] = '\0';
}

void resolve(int dirFd, const char* path, char* out, std::size_t outSize)
{
    out[0] = '\0';
    if (path[0] != '/' && dirFd != AT_FDCWD) {
        char dir[4096];
        char ignored[128];
        describeFd(dirFd, dir, sizeof dir, ignored, sizeof ignored);
        append(out, outSize, dir);
        append(out, outSize, "/");
    }
    append(out, outSize, path);
}

// What one counted call is to do.
enum class Verdict { Pass, Fail, Short, Zero };

// Writes a little to a file through the system calls themselves, which the
// shim does not wrap.
void writeFile(const char* path, int flags, const char* text)
{
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC | flags, 0600);
    if (fd < 0)
        return;
    (void)::syscall(SYS_write, fd, text, std::strlen(text));
    ::syscall(SYS_close, fd);
}

// Whether "what" (comma-separated words) holds word.
bool holdsWord(const char* what, const char* word)
{
    const std::size_t length = std::strlen(word);
    for (const char* at = what; (at = std::strstr(at, word)) != nullptr; at += length)
        if ((at == what || at[-1] == ',') && (at[length] == ',' || at[length] == '\0'))
            return true;
    return false;
}

struct Call {
    const char* function;
    const char* path = nullptr;  // a path argument, if any
    const char* path2 = nullptr; // a second one (rename, link)
    int fd = -1;                 // a descriptor argument, if any
    int dirFd = AT_FDCWD;        // the directory a relative path starts from
    int flags = -1;              // open flags, if an open
    int dirFd2 = AT_FDCWD;       // the directory the second path starts from
};

// Counts the call, logs it, and says whether it is the one to fail.
Verdict decide(const Call& call)
{
    if (!counting())
        return Verdict::Pass;
    inside = true;
    const int savedErrno = errno;
    pthread_mutex_lock(&state.counter);
    const long index = ++state.count;

    char path[4096];
    char what[128];
    path[0] = '\0';
    what[0] = '\0';
    if (call.fd >= 0)
        describeFd(call.fd, path, sizeof path, what, sizeof what);
    if (call.path)
        resolve(call.dirFd, call.path, path, sizeof path);
    char path2[4096];
    path2[0] = '\0';
    if (call.path2)
        resolve(call.dirFd2, call.path2, path2, sizeof path2);
    if (call.flags >= 0)
        describeFlags(call.flags, what, sizeof what);

    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[8400];
    std::snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\t%s\t%lld\n", index, call.function, path, path2, what,
                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    logText(line);
    if (index == state.appendAt && state.appendTo[0] != '\0')
        writeFile(state.appendTo, O_APPEND, "x");

    const bool failHere =
        std::find(std::begin(state.failAt), std::end(state.failAt), index) != std::end(state.failAt);
    if (failHere && state.how == How::Kill)
        ::syscall(SYS_kill, ::getpid(), SIGKILL);
    Verdict verdict = Verdict::Pass;
    if (failHere || (state.matchFunction[0] != '\0' && std::strcmp(call.function, state.matchFunction) == 0 &&
                     holdsWord(what, state.matchWhat)))
        verdict = state.how == How::Short  ? Verdict::Short
                  : state.how == How::Zero ? Verdict::Zero
                                           : Verdict::Fail;
    pthread_mutex_unlock(&state.counter);
    inside = false;
    errno = savedErrno;
    return verdict;
}

void noteWritten(int fd)
{
    if (fd >= 0 && fd < 4096 && counting())
        state.written[fd] = true;
}

void noteFresh(int fd)
{
    if (fd >= 0 && fd < 4096)
        state.written[fd] = false;
}

// A little over half, and odd where it can be: a reader that takes a short
// read for a whole piece then goes wrong visibly.
std::size_t shortCount(std::size_t count)
{
    return count > 2 ? count / 2 + 1 : count;
}

// Whether the call is to fail, with errno set as for the failure.
bool fails(const Call& call)
{
    if (decide(call) != Verdict::Fail)
        return false;
    errno = state.error;
    return true;
}

// Whether a write-like call goes ahead: not when it is to fail (errno is set
// then, and the call returns -1) nor when it is to write nothing (the call
// returns 0); a short one goes ahead with count shortened. A slow disk makes
// every write wait first.
bool writeGoesAhead(const Call& call, std::size_t& count, ssize_t& instead)
{
    if (state.slowWriteUs > 0 && counting()) {
        const struct timespec pause {
            state.slowWriteUs / 1000000, (state.slowWriteUs % 1000000) * 1000
        };
        ::nanosleep(&pause, nullptr);
    }
    switch (decide(call)) {
    case Verdict::Fail:
        errno = state.error;
        instead = -1;
        return false;
    case Verdict::Zero:
        instead = 0;
        return false;
    case Verdict::Short:
        count = shortCount(count);
        break;
    case Verdict::Pass:
        break;
    }
    return true;
}

mode_t modeArgument(int flags, va_list args)
{
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(args, int));
    return 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void ombrel_faults_arm()
{
    readSettings();
    state.count = 0;
    for (std::atomic<bool>& w : state.written)
        w = false;
    const char* log = std::getenv("OMBREL_FAULTS_LOG");
    state.logFd = log ? static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log,
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
                      : -1;
    state.thread = pthread_self();
    state.armed.store(true, std::memory_order_release);
}

__attribute__((constructor)) void ombrel_faults_arm_at_load()
{
    if (std::getenv("OMBREL_FAULTS_ARM_AT_LOAD"))
        ombrel_faults_arm();
}

__attribute__((visibility("default"))) void ombrel_faults_disarm()
{
    state.armed.store(false, std::memory_order_release);
    if (state.logFd >= 0)
        ::syscall(SYS_close, state.logFd);
    state.logFd = -1;
}

// ---- threads

namespace {

struct ThreadStart {
    void* (*function)(void*);
    void* argument;
};

void* startCounted(void* start)
{
    const ThreadStart own = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    startedWhileArmed = true;
    return own.function(own.argument);
}

} // namespace

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*function)(void*), void* argument)
{
    static const auto real = next<decltype(&::pthread_create)>("pthread_create");
    if (!real)
        return ENOSYS;
    if (!counting())
        return real(thread, attributes, function, argument);
    auto* start = new ThreadStart{function, argument};
    const int result = real(thread, attributes, startCounted, start);
    if (result != 0)
        delete start;
    return result;
}

// ---- opening and creating

#define OPEN_LIKE(name)                                                                                      \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...)                        \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t mode = modeArgument(flags, args);                                                       \
        va_end(args);                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path, nullptr, -1, AT_FDCWD, flags}))                                              \
            return -1;                                                                                       \
        const int fd = real(path, flags, mode);                                                              \
        noteFresh(fd);                                                                                       \
        return fd;                                                                                           \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                                    \
    __attribute__((visibility("default"))) int name(int dirFd, const char* path, int flags, ...)             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t mode = modeArgument(flags, args);                                                       \
        va_end(args);                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path, nullptr, -1, dirFd, flags}))                                                 \
            return -1;                                                                                       \
        const int fd = real(dirFd, path, flags, mode);                                                       \
        noteFresh(fd);                                                                                       \
        return fd;                                                                                           \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

// The checked forms that _FORTIFY_SOURCE puts in place of open without a mode.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirFd, const char* path, int flags);
int __openat64_2(int dirFd, const char* path, int flags);
#define OPEN_2(name, ...)                                                                                    \
    __attribute__((visibility("default"))) int name(const char* path, int flags)                             \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path, nullptr, -1, AT_FDCWD, flags}))                                              \
            return -1;                                                                                       \
        const int fd = real(path, flags);                                                                    \
        noteFresh(fd);                                                                                       \
        return fd;                                                                                           \
    }
OPEN_2(__open_2)
OPEN_2(__open64_2)
#define OPENAT_2(name)                                                                                       \
    __attribute__((visibility("default"))) int name(int dirFd, const char* path, int flags)                  \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path, nullptr, -1, dirFd, flags}))                                                 \
            return -1;                                                                                       \
        const int fd = real(dirFd, path, flags);                                                             \
        noteFresh(fd);                                                                                       \
        return fd;                                                                                           \
    }
OPENAT_2(__openat_2)
OPENAT_2(__openat64_2)

// The C library makes these files and directories with its own inner calls,
// which no preloaded library sees, so the functions themselves are wrapped.
#define MKSTEMP_LIKE(name, params, args)                                                                     \
    __attribute__((visibility("default"))) int name params                                                   \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, pattern}))                                                                         \
            return -1;                                                                                       \
        const int fd = real args;                                                                            \
        noteFresh(fd);                                                                                       \
        return fd;                                                                                           \
    }
MKSTEMP_LIKE(mkstemp, (char* pattern), (pattern))
MKSTEMP_LIKE(mkstemp64, (char* pattern), (pattern))
MKSTEMP_LIKE(mkostemp, (char* pattern, int flags), (pattern, flags))
MKSTEMP_LIKE(mkostemp64, (char* pattern, int flags), (pattern, flags))
MKSTEMP_LIKE(mkstemps, (char* pattern, int suffixLength), (pattern, suffixLength))
MKSTEMP_LIKE(mkostemps, (char* pattern, int suffixLength, int flags), (pattern, suffixLength, flags))

__attribute__((visibility("default"))) char* mkdtemp(char* pattern)
{
    static const auto real = next<decltype(&::mkdtemp)>("mkdtemp");
    if (fails({"mkdtemp", pattern}))
        return nullptr;
    char* const made = real(pattern);
    if (made && state.plant[0] != '\0' && counting()) {
        char planted[4096];
        std::snprintf(planted, sizeof planted, "%s/%s", made, state.plant);
        writeFile(planted, O_CREAT | O_EXCL, "planted");
    }
    return made;
}

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode)
{
    REAL(mkdir)
    if (fails({"mkdir", path}))
        return -1;
    return real(path, mode);
}

__attribute__((visibility("default"))) int mkdirat(int dirFd, const char* path, mode_t mode)
{
    REAL(mkdirat)
    if (fails({"mkdirat", path, nullptr, -1, dirFd}))
        return -1;
    return real(dirFd, path, mode);
}

__attribute__((visibility("default"))) char* realpath(const char* path, char* resolved)
{
    static const auto real = next<decltype(&::realpath)>("realpath");
    if (fails({"realpath", path}))
        return nullptr;
    return real(path, resolved);
}

// ---- listing directories

__attribute__((visibility("default"))) DIR* opendir(const char* path)
{
    static const auto real = next<decltype(&::opendir)>("opendir");
    if (!real || fails({"opendir", path}))
        return nullptr;
    return real(path);
}

__attribute__((visibility("default"))) DIR* fdopendir(int fd)
{
    static const auto real = next<decltype(&::fdopendir)>("fdopendir");
    if (!real || fails({"fdopendir", nullptr, nullptr, fd}))
        return nullptr;
    return real(fd);
}

// ---- reading and writing

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count)
{
    REAL(read)
    switch (decide({"read", nullptr, nullptr, fd})) {
    case Verdict::Fail:
        errno = state.error;
        return -1;
    case Verdict::Zero:
        return 0;
    case Verdict::Short:
        return real(fd, buffer, shortCount(count));
    case Verdict::Pass:
        break;
    }
    return real(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t bufferSize);
__attribute__((visibility("default"))) ssize_t __read_chk(int fd, void* buffer, size_t count,
                                                          size_t bufferSize)
{
    if (count > bufferSize)
        std::abort();
    return read(fd, buffer, count);
}

#define PREAD_LIKE(name, offType)                                                                            \
    __attribute__((visibility("default"))) ssize_t name(int fd, void* buffer, size_t count, offType offset)  \
    {                                                                                                        \
        REAL(name)                                                                                           \
        switch (decide({#name, nullptr, nullptr, fd})) {                                                     \
        case Verdict::Fail:                                                                                  \
            errno = state.error;                                                                             \
            return -1;                                                                                       \
        case Verdict::Zero:                                                                                  \
            return 0;                                                                                        \
        case Verdict::Short:                                                                                 \
            return real(fd, buffer, shortCount(count), offset);                                              \
        case Verdict::Pass:                                                                                  \
            break;                                                                                           \
        }                                                                                                    \
        return real(fd, buffer, count, offset);                                                              \
    }
PREAD_LIKE(pread, off_t)
PREAD_LIKE(pread64, off64_t)

ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize);
__attribute__((visibility("default"))) ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset,
                                                           size_t bufferSize)
{
    if (count > bufferSize)
        std::abort();
    return pread(fd, buffer, count, offset);
}
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset, size_t bufferSize);
__attribute__((visibility("default"))) ssize_t __pread64_chk(int fd, void* buffer, size_t count,
                                                             off64_t offset, size_t bufferSize)
{
    if (count > bufferSize)
        std::abort();
    return pread64(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count)
{
    REAL(write)
    ssize_t instead = -1;
    if (!writeGoesAhead({"write", nullptr, nullptr, fd}, count, instead))
        return instead;
    noteWritten(fd);
    return real(fd, buffer, count);
}

#define PWRITE_LIKE(name, offType)                                                                           \
    __attribute__((visibility("default"))) ssize_t name(int fd, const void* buffer, size_t count,            \
                                                        offType offset)                                      \
    {                                                                                                        \
        REAL(name)                                                                                           \
        ssize_t instead = -1;                                                                                \
        if (!writeGoesAhead({#name, nullptr, nullptr, fd}, count, instead))                                  \
            return instead;                                                                                  \
        noteWritten(fd);                                                                                     \
        return real(fd, buffer, count, offset);                                                              \
    }
PWRITE_LIKE(pwrite, off_t)
PWRITE_LIKE(pwrite64, off64_t)

__attribute__((visibility("default"))) ssize_t
copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t count, unsigned int flags)
{
    REAL(copy_file_range)
    ssize_t instead = -1;
    if (!writeGoesAhead({"copy_file_range", nullptr, nullptr, outFd}, count, instead))
        return instead;
    noteWritten(outFd);
    return real(inFd, inOffset, outFd, outOffset, count, flags);
}

// A call on a descriptor, failed as a whole; FD_CALL for the many that return int.
#define FD_CALL_OF(type, name, params, args)                                                                 \
    __attribute__((visibility("default"))) type name params                                                  \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, nullptr, nullptr, fd}))                                                            \
            return -1;                                                                                       \
        return real args;                                                                                    \
    }
#define FD_CALL(name, params, args) FD_CALL_OF(int, name, params, args)
FD_CALL(fsync, (int fd), (fd))
FD_CALL(fdatasync, (int fd), (fd))
FD_CALL(syncfs, (int fd), (fd))
FD_CALL(sync_file_range, (int fd, off64_t offset, off64_t length, unsigned int flags),
        (fd, offset, length, flags))
FD_CALL(ftruncate, (int fd, off_t length), (fd, length))
FD_CALL(ftruncate64, (int fd, off64_t length), (fd, length))
FD_CALL(fallocate, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))
FD_CALL(fallocate64, (int fd, int mode, off64_t offset, off64_t length), (fd, mode, offset, length))
FD_CALL(fstat, (int fd, struct stat* st), (fd, st))
FD_CALL(fstat64, (int fd, struct stat64* st), (fd, st))

// posix_fallocate returns its error instead of setting errno.
#define POSIX_FALLOCATE_LIKE(name, offType)                                                                  \
    __attribute__((visibility("default"))) int name(int fd, offType offset, offType length)                  \
    {                                                                                                        \
        static const auto real = next<decltype(&::name)>(#name);                                             \
        if (decide({#name, nullptr, nullptr, fd}) == Verdict::Fail)                                          \
            return state.error;                                                                              \
        return real(fd, offset, length);                                                                     \
    }
POSIX_FALLOCATE_LIKE(posix_fallocate, off_t)
POSIX_FALLOCATE_LIKE(posix_fallocate64, off64_t)

__attribute__((visibility("default"))) int close(int fd)
{
    REAL(close)
    // Described before it goes: afterwards the descriptor names nothing.
    if (decide({"close", nullptr, nullptr, fd}) == Verdict::Fail) {
        // As on Linux, the descriptor is gone even when close reports an error.
        real(fd);
        noteFresh(fd);
        errno = state.error;
        return -1;
    }
    noteFresh(fd);
    return real(fd);
}

// ---- the file's metadata

FD_CALL(fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
FD_CALL(fchmod, (int fd, mode_t mode), (fd, mode))
FD_CALL(fsetxattr, (int fd, const char* name, const void* value, size_t size, int flags),
        (fd, name, value, size, flags))
FD_CALL(fremovexattr, (int fd, const char* name), (fd, name))

FD_CALL_OF(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size), (fd, name, value, size))
FD_CALL_OF(ssize_t, flistxattr, (int fd, char* list, size_t size), (fd, list, size))

// A listing's reads of the directory, where a program makes them itself
// (readdir makes them inside the C library, past the shim).
FD_CALL_OF(ssize_t, getdents64, (int fd, void* buffer, size_t length), (fd, buffer, length))

#define PATH_CALL(name, params, args)                                                                        \
    __attribute__((visibility("default"))) int name params                                                   \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path}))                                                                            \
            return -1;                                                                                       \
        return real args;                                                                                    \
    }
PATH_CALL(stat, (const char* path, struct stat* st), (path, st))
PATH_CALL(stat64, (const char* path, struct stat64* st), (path, st))
PATH_CALL(lstat, (const char* path, struct stat* st), (path, st))
PATH_CALL(lstat64, (const char* path, struct stat64* st), (path, st))
PATH_CALL(chmod, (const char* path, mode_t mode), (path, mode))
PATH_CALL(chown, (const char* path, uid_t owner, gid_t group), (path, owner, group))
PATH_CALL(lchown, (const char* path, uid_t owner, gid_t group), (path, owner, group))
PATH_CALL(setxattr, (const char* path, const char* name, const void* value, size_t size, int flags),
          (path, name, value, size, flags))
PATH_CALL(lsetxattr, (const char* path, const char* name, const void* value, size_t size, int flags),
          (path, name, value, size, flags))

#define AT_CALL(name, params, args)                                                                          \
    __attribute__((visibility("default"))) int name params                                                   \
    {                                                                                                        \
        REAL(name)                                                                                           \
        if (fails({#name, path, nullptr, -1, dirFd}))                                                        \
            return -1;                                                                                       \
        return real args;                                                                                    \
    }
AT_CALL(fstatat, (int dirFd, const char* path, struct stat* st, int flags), (dirFd, path, st, flags))
AT_CALL(fstatat64, (int dirFd, const char* path, struct stat64* st, int flags), (dirFd, path, st, flags))
AT_CALL(statx, (int dirFd, const char* path, int flags, unsigned int mask, struct statx* st),
        (dirFd, path, flags, mask, st))
AT_CALL(fchmodat, (int dirFd, const char* path, mode_t mode, int flags), (dirFd, path, mode, flags))
AT_CALL(fchownat, (int dirFd, const char* path, uid_t owner, gid_t group, int flags),
        (dirFd, path, owner, group, flags))

// ---- names

PATH_CALL(unlink, (const char* path), (path))
PATH_CALL(rmdir, (const char* path), (path))
AT_CALL(unlinkat, (int dirFd, const char* path, int flags), (dirFd, path, flags))

__attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    REAL(rename)
    if (fails({"rename", from, to}))
        return -1;
    return real(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat)
    if (fails({"renameat", from, to, -1, fromDir, -1, toDir}))
        return -1;
    return real(fromDir, from, toDir, to);
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned int flags)
{
    REAL(renameat2)
    if (fails({"renameat2", from, to, -1, fromDir, -1, toDir}))
        return -1;
    return real(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to)
{
    REAL(link)
    if (fails({"link", from, to}))
        return -1;
    return real(from, to);
}

// linkat(fd, "", ...) gives an unnamed file its name: the path it concerns is
// then the descriptor's.
__attribute__((visibility("default"))) int linkat(int fromDir, const char* from, int toDir, const char* to,
                                                  int flags)
{
    REAL(linkat)
    const bool byDescriptor = (flags & AT_EMPTY_PATH) != 0 && from[0] == '\0';
    const Call call = byDescriptor ? Call{"linkat", nullptr, to, fromDir, AT_FDCWD, -1, toDir}
                                   : Call{"linkat", from, to, -1, fromDir, -1, toDir};
    if (fails(call))
        return -1;
    return real(fromDir, from, toDir, to, flags);
}

} // extern "C"
