// The protections of a copy that is the user's own, of a file that is not
// theirs to give away: the backup of a colleague's file, or of one whose group
// the user is not in, rewritten in place. Only root may make a file someone
// else's, so the copy is the user's, who could read the file already; nobody
// else reads it who could not read the file:
//   - it keeps the file's group where the user is in it, and may set it;
//     elsewhere it has no group's and no others' rights (members of the group
//     it gets, and those whom the file's group shut out, would read it);
//   - it keeps the file's ACL entries for others, none granting more than
//     the file's owner had (the owner falls among them on the copy); the
//     user's own entry goes, since the user owns the copy;
//   - it keeps the extended attributes the user may set; it has no
//     set-user-ID, set-group-ID or sticky bit, which on the user's file would
//     mean something else.
#pragma once

#include "NewFile.h"

#include <QString>

class ChosenFile;

// What NewFile gives a copy of file, named shownPath in errors.
ProtectionsOf UsersCopyOf(const ChosenFile& file, const QString& shownPath);
