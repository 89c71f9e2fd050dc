// The backup of a plain file, made before it is encrypted: the file's own
// path, every symbolic link resolved, + ".bak", the suffix appended to the
// whole name (a.txt gets a.txt.bak). It lies beside the file itself, behind
// the same walls, not beside a link to it that others may reach.
//
// Where the file is replaced by a rename, the backup is the file's own inode,
// which the rename would otherwise drop (BackupLink.h); elsewhere, and where
// the file system has no hard links, it is a copy, made here.
#pragma once

#include "NewFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ChosenFile;

// path + ".bak", for a path that is the file's own, as text and as bytes.
QString BackupPath(const QString& path);
QByteArray BackupPath(const QByteArray& nativePath);

// The chosen file's backup path, once what would stand in its way (a
// directory of that name, a name too long) is ruled out. A backup that was
// asked for and cannot be made stops the run: after a mistyped key it is the
// only way back. Throws IoError naming the backup.
QByteArray BackupTarget(ChosenFile& file);

// Writes a copy of the file, read from it, as its backup-to-be: with the
// file's owner, group, permissions, ACL, extended attributes and modification
// time, on its way to disk, and not yet in place (the rewrite syncs it and
// puts it there just before the file's new content). Throws IoError naming
// the backup.
std::unique_ptr<NewFile> BackupCopy(ChosenFile& file);
