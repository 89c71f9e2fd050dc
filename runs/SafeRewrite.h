// Rewriting a file so that no failure, kill or full disk can leave it half
// written: the new bytes go to a temporary file beside it, are synced, and only
// then renamed over it. At every moment the name holds either the old bytes or
// the whole new ones.
//
// The rename gives the name a new inode, so other hard links to the file keep
// the old bytes; the caller decides whether that is acceptable.
//
// Not QSaveFile: it gives the new file the writer's owner and group rather
// than the old file's, never sees the file as the run opened it (its links,
// its replacement meanwhile), ignores a failed sync to disk, and does not sync
// the directory, so a crash could still lose the rename.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

// Puts data under the name target, through a temporary file in target's
// directory. A symbolic link at target is replaced, never followed. The new
// file takes the permission bits of like, and its group (and, as root, its
// owner) where the system allows; it never gives access to anyone who had none:
// where the group cannot be kept, the group bits go, and where the owner cannot
// be kept, the set-user-ID bit goes. shownPath names the file in errors.
// Throws IoError; after a failure no temporary file is left.
void ReplaceByRename(const QByteArray& target, const struct stat& like, const std::uint8_t* data,
                     std::size_t size, const QString& shownPath);

// Rewrites the file the user chose, nativePath (its name's bytes, shownPath as
// the window shows it), with data. original is the file as it was opened; a
// symbolic link stays a link and the file it leads to is rewritten. Throws
// IoError.
void SafeRewrite(const QByteArray& nativePath, const QString& shownPath, const struct stat& original,
                 const std::uint8_t* data, std::size_t size);
