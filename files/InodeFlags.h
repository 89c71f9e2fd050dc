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
// written. On a folder they keep every name there: an append-only folder takes
// new files but lets none be replaced or removed, an immutable one takes
// nothing. A file there is rewritten in place, and a backup that would have to
// replace an older one, or be made in an immutable folder, is refused.
//
// Where the file system has no such flags (FAT, network shares: the call is
// not supported), there is nothing to keep.
#pragma once

#include <QByteArray>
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

// The flags of the folder at path; unknown where the file system has none or
// the user may not open the folder to read them. Throws IoError.
InodeFlags FolderFlags(const QByteArray& path);

// Whether a folder with these flags keeps every name in it as it is.
bool NamesStay(const InodeFlags& folder);

// Why no backup can be made in a folder with these flags, naming the flag,
// where an older one is there already (taken) or not; empty where nothing
// forbids it.
QString BackupFolderRefusal(const InodeFlags& folder, bool taken);

// Gives the file open at fd the flags of a file with from, where they differ
// from its own, and says whether they did. A new file is given them while it
// is still empty, since btrfs takes No_COW only then. Throws IoError naming
// shownPath.
bool KeepInodeFlags(int fd, const InodeFlags& from, const QString& shownPath);
