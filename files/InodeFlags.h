// A file's inode flags, as lsattr shows them and chattr sets them: nodump,
// noatime, synchronous updates, compression and No_COW among them. A rewrite by
// the rename gives them to the new file, as it gives the rest of the file's
// protections: otherwise a file kept out of backups (nodump) would be backed
// up from then on, and a file that btrfs was told not to copy on write (a disk
// image, a database) would be fragmented again.
//
// Two flags forbid the rewrite instead: an immutable file may not change at
// all, an append-only one may only grow. The system refuses to open either for
// writing; the run says which flag stands in the way before anything is
// written.
//
// Where the file system has no such flags (FAT, network shares: the call is
// not supported), there is nothing to keep.
#pragma once

#include <QString>

#include <sys/stat.h>

struct InodeFlags {
    bool known = false; // the file system has them
    unsigned value = 0;
};

// The flags of the file open at fd, whose status is status; unknown for
// anything but a regular file, whose driver would take the call for one of its
// own. Throws IoError naming shownPath for a failure other than a file system
// without them.
InodeFlags InodeFlagsOf(int fd, const struct stat& status, const QString& shownPath);

// Why a file with these flags cannot be rewritten, naming the flag; empty
// where nothing forbids it.
QString FlagsRefusal(const InodeFlags& flags);

// Gives the file open at fd the flags of a file with from, where they differ
// from its own, and says whether they did. A new file is given them while it
// is still empty, since btrfs takes No_COW only then. Throws IoError naming
// shownPath.
bool KeepInodeFlags(int fd, const InodeFlags& from, const QString& shownPath);
