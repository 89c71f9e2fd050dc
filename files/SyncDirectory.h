// Syncing a directory, so that the renames made into it reach the disk: a
// rename the disk never saw is lost in a crash even though the file's bytes
// were synced.
#pragma once

#include <QByteArray>

// Makes the renames into directory survive a crash; one call serves every
// rename made into it before. It comes after the rename, when the name already
// holds the whole new bytes, so it cannot fail the rewrite: a report of failure
// then would keep the path and key in the window and invite a second click,
// which would undo what was done. A directory the user may write but not read
// cannot be opened for this, and is left to the system.
void SyncDirectory(const QByteArray& directory);
