// A preloaded library that watches where a process tree writes: every file
// opened for writing, and every write whose bytes hold a given text, logged
// with the type of the file system they went to (statfs). The edit tests hold
// the plain text of an encrypted file to never reach any but a memory file
// system with it.
//
// It sees the C library's entry points that programs call, which is what the
// program, Qt and the shell use; the C library's own inner calls (stdio's
// fopen and fwrite) pass it by, so the tests' editors are shell scripts.
//
// Environment:
//   OMBREL_WATCH_LOG   the log: lines "open<TAB>f_type in hex<TAB>path" and
//                      "text<TAB>f_type in hex<TAB>path of the descriptor"
//   OMBREL_WATCH_TEXT  the text looked for in what is written
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Raw system calls only, so that the log's own writes are not watched.
void Log(const char* kind, int fd, const char* path)
{
    const char* log = std::getenv("OMBREL_WATCH_LOG");
    if (log == nullptr || fd < 0)
        return;
    const int saved = errno;
    struct statfs fs {};
    if (::syscall(SYS_fstatfs, fd, &fs) != 0)
        fs.f_type = 0;
    char named[512] = "";
    if (path == nullptr) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const long n = ::syscall(SYS_readlinkat, AT_FDCWD, self, named, sizeof named - 1);
        named[n > 0 ? n : 0] = '\0';
        path = named;
    }
    char line[1024];
    const int length =
        std::snprintf(line, sizeof line, "%s\t%lx\t%s\n", kind, static_cast<unsigned long>(fs.f_type), path);
    const long out = ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
        (void)::syscall(SYS_write, out, line, static_cast<std::size_t>(length));
        (void)::syscall(SYS_close, out);
    }
    errno = saved;
}

bool Writes(int flags)
{
    return (flags & (O_WRONLY | O_RDWR)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

void Opened(int fd, int flags, const char* path)
{
    if (fd >= 0 && Writes(flags))
        Log("open", fd, path);
}

bool HoldsText(const void* data, std::size_t size)
{
    const char* text = std::getenv("OMBREL_WATCH_TEXT");
    return text != nullptr && text[0] != '\0' && data != nullptr &&
           ::memmem(data, size, text, std::strlen(text)) != nullptr;
}

void Wrote(int fd, const void* data, std::size_t size)
{
    if (HoldsText(data, size))
        Log("text", fd, nullptr);
}

mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    const int fd = real(path, flags, mode);
    Opened(fd, flags, path);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    const int fd = real(path, flags, mode);
    Opened(fd, flags, path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    const int fd = real(dir, path, flags, mode);
    Opened(fd, flags, path);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
    const int fd = real(dir, path, flags, mode);
    Opened(fd, flags, path);
    return fd;
}

int creat(const char* path, mode_t mode)
{
    static const auto real = Next<int (*)(const char*, mode_t)>("creat");
    const int fd = real(path, mode);
    Opened(fd, O_WRONLY, path);
    return fd;
}

int mkostemp(char* pattern, int flags)
{
    static const auto real = Next<int (*)(char*, int)>("mkostemp");
    const int fd = real(pattern, flags);
    Opened(fd, O_RDWR, pattern);
    return fd;
}

int mkstemp(char* pattern)
{
    static const auto real = Next<int (*)(char*)>("mkstemp");
    const int fd = real(pattern);
    Opened(fd, O_RDWR, pattern);
    return fd;
}

ssize_t write(int fd, const void* data, std::size_t size)
{
    static const auto real = Next<ssize_t (*)(int, const void*, std::size_t)>("write");
    Wrote(fd, data, size);
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset)
{
    static const auto real = Next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    Wrote(fd, data, size);
    return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, std::size_t size, off64_t offset)
{
    static const auto real = Next<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64");
    Wrote(fd, data, size);
    return real(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    for (int n = 0; n < count; ++n)
        Wrote(fd, parts[n].iov_base, parts[n].iov_len);
    return real(fd, parts, count);
}

} // extern "C"
