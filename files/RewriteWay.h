// Which way a rewrite takes. The rename (a new file beside the old one, put
// over it) is taken wherever it leaves the file what it is: no reader ever
// sees a half-written file that way. It cannot where the new file would
// belong to someone else than the old one (only root may give a file away,
// and only to a group the user is in may anyone else), where the old file has
// other names (hard links, which would keep the old bytes), or where no new
// file can be made beside it or put over it (a folder the user may not write,
// an append-only or immutable folder: InodeFlags.h). There the file
// is rewritten in place, on its own inode, behind a journal (InPlaceRewrite.h).
#pragma once

#include <QString>

#include <sys/stat.h>

class ChosenFile;

// Whether a new file made by this user can have the owner and group of a file
// with this status.
bool MayGiveOwnerAndGroup(const struct stat& status);

// Whether the user is in group, as the system counts it for access.
bool InGroup(gid_t group);

// Why the chosen file, open, must be rewritten in place rather than by the
// rename, as words for a message ("у него есть другие имена, жёсткие
// ссылки"); empty where the rename keeps it what it is. Throws IoError when
// its folder cannot be found.
QString WhyInPlace(ChosenFile& file);

// What WhyInPlace() says of a folder that takes no new file.
QString FolderTakesNoNewFile();
