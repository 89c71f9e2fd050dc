// Rewriting a file so that no failure, kill, full disk or power loss leaves it
// half written: at every moment its name holds the old bytes or the whole new
// ones, and what a killed run leaves is finished by the next run of any kind
// (KilledRuns.h), found through the state folder (StateFolder.h) alone.
//
// NOTES ON THE DESIGN OF THE REWRITE. This is the one place that says what is
// synced before what, what a kill at each step leaves, and who finishes it;
// the units named here, and the README, point to it.
//
// The rename, wherever it keeps the file what it is (RewriteWay.h):
//   1. The new content goes to a new file beside the file, unnamed where the
//      file system allows (O_TMPFILE), else at a hidden name
//      ".NAME.ombrel-XXXXXX" recorded before it is made (TemporaryRecord.h);
//      it takes the file's protections (NewFile.h) and is synced.
//      Killed: an unnamed file, which the system drops, or a recorded one.
//   2. With a backup: the file's own bytes are sent to disk; the new content
//      takes its hidden name, recorded first; the file's own inode is linked
//      at a hidden name beside the .bak, recorded with the backup's name, and
//      renamed over the .bak (BackupLink.h).
//      Killed: hidden names, each with its record; from the .bak's rename on,
//      the .bak and the file are one inode under two names, until step 3.
//   3. The file is checked unchanged once more (a program that takes no locks
//      may have changed it), and the new content is renamed over it. With a
//      backup, this rename comes right after the .bak's: nothing but the
//      checks lies between them.
//   4. The folder is synced, once for both renames; the records go.
//      Killed: the file is new; a record may stand for a name that is gone.
//   The next run removes what a record names and nothing else
//   (RecordedTemporaries.h): a file of the temporary's name pattern, in the
//   recorded folder, still the recorded inode, with one name and no lock, and
//   only from a record whose lines hold their checksums; a file's second name
//   goes, and a .bak still one with the file gets a copy of its own. A live
//   run's records, and its open temporary files, are locked.
//
// In place, where the rename cannot keep the file what it is (InPlaceRewrite.h):
//   1. With a backup, its copy is written, synced and put first.
//   2. The journal (Journal.h) is written into the state folder: the file's
//      identity and the side of the change that may be kept outside it (the
//      encrypted one, never plain text), with a checksum; it is synced, and so
//      is its folder. Its run holds its lock.
//      Killed: a journal, whole or cut short; the file untouched.
//   3. The rewrite's mark is taken exclusive (RewriteLock.h): the program's
//      own readers wait from here. The file is checked unchanged once more,
//      room is reserved for its growth (a full disk stops the run here), and
//      the file is overwritten, its length set, and synced.
//      Killed: the file may be part old, part new; the journal stands.
//   4. The journal is removed, the removal synced when it held the old side
//      (come back after a crash, it would undo the rewrite); the mark is let go.
//   A failure in step 3 puts the journal's side over the file at once. The
//   next run writes an unlocked journal's side over its file
//   (JournalReplay.h) while that is still the file named (device, inode,
//   birth time, a size between the two) and no other program holds it locked,
//   syncs it, and only then removes the journal. A journal cut short is
//   removed: its file was never touched. One whose file is gone or was
//   replaced is kept and reported, with where it is.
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
