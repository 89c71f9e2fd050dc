// A copy of an open file, as the system's own file copy makes one: its bytes,
// its owner, group, permissions, ACL, extended attributes and inode flags, and
// its modification time, written whole beside the name it is meant for and not
// yet under it (NewFile.h).
#pragma once

#include "NewFile.h"
#include "SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/stat.h>

// The bytes of the open file fd, whose status is status, read from its start
// to the size status gives; a file that has become shorter meanwhile is an
// error. The bytes start on a page, where the kernel copies into memory
// fastest. shownPath names the file read in errors. Throws IoError. Held as a
// secret: the file copied may be the plain text a run is about to encrypt.
SecretBytes BytesOf(int fd, const struct stat& status, const QString& shownPath);

// A copy of the open file fd, named sourceShown in errors, at target, named
// targetShown. like gives the copy's protections, the file's own when not
// given. Throws IoError.
std::unique_ptr<NewFile> CopyOfOpenFile(int fd, const struct stat& status, const QString& sourceShown,
                                        const QByteArray& target, const QString& targetShown,
                                        const ProtectionsOf* like = nullptr);
