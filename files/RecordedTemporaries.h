// Finishing what the records of killed runs name (TemporaryRecord.h): every run
// first removes those temporary files, and nothing else: a file of a
// temporary file's name, in the recorded folder, that is still the inode
// recorded, with the owner recorded (the user's own; for root, the owner of
// the file it stands for), with no other name and no lock on it. A file's own
// inode on its way to its backup's name is the other way round: only a name
// of it that is not its last goes, and its backup, found still one with the
// file, gets a copy of its own (BackupLink.h). A live run's record is locked,
// and left alone, and so is its temporary file while it is open.
#pragma once

#include <QStringList>

// Removes the temporary files that the records of killed runs name, then those
// records. Never throws: records that cannot be looked at (the state folder or
// the records' folder cannot be opened) are reported, one message, and the new
// run goes on; a file it cannot judge now is left, with its record, for a
// later run.
QStringList RemoveRecordedTemporaries();
