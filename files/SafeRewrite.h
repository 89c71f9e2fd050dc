// Rewriting a file so that no failure, kill or full disk can leave it half
// written: the new bytes go to a temporary file beside it, are synced, and only
// then renamed over it. At every moment the name holds either the old bytes or
// the whole new ones.
//
// The new bytes are a NewFile (NewFile.h), which also says how its temporary
// file is made and cleaned up after a kill.
//
// Where the rename would not leave the file what it is (someone else's file,
// one with other hard links, one in a folder the user may not write), the file
// is rewritten in place instead, behind a journal (RewriteWay.h,
// InPlaceRewrite.h).
//
// Not QSaveFile: it gives the new file the writer's owner and group rather
// than the old file's, drops its ACL and extended attributes, never sees the
// file as the run opened it (its links, its replacement meanwhile), ignores a
// failed sync to disk, and does not sync the directory, so a crash could still
// lose the rename.
#pragma once

#include "IoError.h"

#include <cstddef>
#include <cstdint>

class ChosenFile;

// Which side of the change may be kept outside the file while it is rewritten
// in place: the journal of that way holds it until the file is whole. Never
// the side that must not outlive the run (a plain text being encrypted, or
// being decrypted to).
enum class JournalSide { NewContent, OldContent };

// Whether the file's old content is kept beside it, at its ".bak" (BackupCopy.h).
enum class Backup { None, Wanted };

// Rewrites the chosen file, open for writing, with data. A symbolic link
// stays a link and the file it leads to is rewritten. With a backup wanted,
// the file as it is now is put at its backup's name first, so that the file
// is never rewritten before its backup is safe; an older backup there comes
// back if the rewrite then fails. The file must still be the one that was
// read: that is checked as the last step before each rename, after the syncs.
// Throws IoError, and RewriteNotOnDisk once the file is rewritten.
void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                 Backup backup = Backup::None);

// The file is rewritten whole and in place, but its folder could not be
// synced: the renames may not survive a power loss. Not a failure of the
// rewrite, which a second try would undo, but said all the same.
class RewriteNotOnDisk : public IoError {
public:
    using IoError::IoError;
};
