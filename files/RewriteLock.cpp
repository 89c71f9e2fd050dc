#include "RewriteLock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>

namespace {

// A rewrite in place of the largest file takes milliseconds, and a second or
// so on a slow or busy disk; a lock held longer is not a rewrite of ours.
constexpr long kLongestWaitMs = 5000;

// One try at the mark's lock of that type; 0 or errno.
int TryLock(int fd, short type)
{
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = kRewriteMark;
    mark.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &mark) == 0 ? 0 : errno;
}

// Tries again, a little longer apart each time, until the lock is had or the
// wait runs out: a blocking lock would wait with no end, and an alarm to end
// it is no business of a library's.
int Lock(int fd, short type)
{
    long waited = 0;
    long pause = 1;
    for (;;) {
        const int error = TryLock(fd, type);
        if (error != EAGAIN && error != EACCES && error != EINTR)
            return error;
        if (waited >= kLongestWaitMs)
            return EWOULDBLOCK;
        const struct timespec nap = {0, pause * 1000000};
        ::nanosleep(&nap, nullptr);
        waited += pause;
        pause = pause < 20 ? pause * 2 : 20;
    }
}

} // namespace

bool LockedElsewhere(int fd, bool writable)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return true;
    struct flock content {};
    content.l_type = writable ? F_WRLCK : F_RDLCK;
    content.l_whence = SEEK_SET;
    content.l_start = 0;
    content.l_len = kRewriteMark;
    return ::fcntl(fd, F_OFD_SETLK, &content) != 0 && (errno == EAGAIN || errno == EACCES);
}

bool WaitForRewrite(int fd)
{
    return Lock(fd, F_RDLCK) == 0;
}

int HoldForRewrite(int fd)
{
    const int error = Lock(fd, F_WRLCK);
    return error == ENOLCK || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 0 : error;
}

void ReleaseAfterRewrite(int fd)
{
    (void)TryLock(fd, F_UNLCK);
}
