// The backup copy of a plain file, made before it is encrypted: the file's own
// path, every symbolic link resolved, + ".bak", the suffix appended to the
// whole name (a.txt gets a.txt.bak). It lies beside the file itself, behind
// the same walls, not beside a link to it that others may reach.
#pragma once

#include "NewFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class ChosenFile;

// path + ".bak", for a path that is the file's own, as text and as bytes.
QString BackupPath(const QString& path);
QByteArray BackupPath(const QByteArray& nativePath);

// Writes data, the file's plain bytes, as its backup-to-be: with the file's
// owner, group, permissions, ACL, extended attributes and modification time, on its way to disk,
// and not yet in place (SafeRewrite syncs it and puts it there just before the
// file's new content).
// A copy that was asked for and cannot be made stops the run: after a
// mistyped key it is the only way back. Throws IoError naming the backup.
std::unique_ptr<NewFile> BackupCopy(ChosenFile& file, const std::uint8_t* data, std::size_t size);
