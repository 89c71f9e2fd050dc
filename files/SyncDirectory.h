// Syncing a directory, so that the renames made into it reach the disk: a
// rename the disk never saw is lost in a crash even though the file's bytes
// were synced.
#pragma once

#include <QByteArray>

// Makes the renames into directory survive a crash; one call serves every
// rename made into it before. Returns 0, or the errno of the open or the sync
// that failed. A directory the user may write but not read cannot be opened
// for this, and is left to the system: that is no failure.
[[nodiscard]] int SyncDirectory(const QByteArray& directory);
