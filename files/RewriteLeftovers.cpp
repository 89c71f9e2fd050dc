#include "RewriteLeftovers.h"

#include "TemporaryName.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether what stands at name in the directory dir is one of our own
// temporary files whose run is gone: a regular file of the user's with no
// other name, whose lock (a live run holds it from the file's creation until
// its rename) can be taken. On success the lock is held through fd, until the
// caller closes it.
bool TakeLeftover(int dir, const char* name, struct stat& status, int& fd)
{
    if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_nlink != 1)
        return false;
    // Not blocking: should something else be there by now, a FIFO would hang
    // the open, and another program's lease would too.
    fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && SameFile(opened, status) && S_ISREG(opened.st_mode) &&
        opened.st_uid == ::geteuid() && opened.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    fd = -1;
    return false;
}

// Removes what a killed run left at name, and nothing else. The file is first
// moved to a fresh name of the same kind and removed only if the file that
// arrived there is the one whose lock is held: a name cannot be removed on
// condition of what it holds, and this way a file that took the old name
// after the checks is not lost but put back. The fresh name keeps the pattern,
// so that a run killed in between leaves a leftover the next one removes; no
// other run takes it while the lock is held.
void RemoveLeftover(int dir, const char* name, const QByteArray& prefix)
{
    struct stat status {};
    int fd = -1;
    if (!TakeLeftover(dir, name, status, fd))
        return;
    const QByteArray aside = prefix + RandomSuffix();
    struct stat there {};
    if (::renameat2(dir, name, dir, aside.constData(), RENAME_NOREPLACE) == 0) {
        if (::fstatat(dir, aside.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, status))
            (void)::unlinkat(dir, aside.constData(), 0);
        else
            (void)::renameat2(dir, aside.constData(), dir, name, RENAME_NOREPLACE);
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without renames that keep a name (a network share):
        // the name is looked at once more right before it goes.
        if (::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, status))
            (void)::unlinkat(dir, name, 0);
    }
    ::close(fd);
}

} // namespace

void RemoveLeftoversOf(const QByteArray& target)
{
    const QByteArray prefix = TemporaryPrefix(target);
    DIR* directory = ::opendir(DirectoryOf(target).constData());
    if (!directory)
        return;
    // Listed first, so that the removals do not disturb the listing.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(directory))
        if (IsTemporaryName(entry->d_name, prefix))
            names.emplace_back(entry->d_name);
    for (const QByteArray& name : names)
        RemoveLeftover(::dirfd(directory), name.constData(), prefix);
    ::closedir(directory);
}
