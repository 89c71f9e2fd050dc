// The file-exists test the runs start with: only a regular file counts. A
// directory, a missing or empty path, and a device or pipe (whose reading could
// block the window forever) are all "no file". A symbolic link counts by what
// it points to. The path is the file's own bytes (see ChosenPath.h).
#pragma once

#include <QByteArray>
#include <QString>

// Whether a regular file is there. Where the system cannot tell (stat fails
// with anything but ENOENT or ENOTDIR: a share answering EIO, a folder the
// user may not enter), throws IoError with the failed call and its reason:
// "no file" would send the user looking for one that may well be there.
// shownPath names the file there, its bytes decoded when not given.
bool FileExists(const QByteArray& nativePath, const QString& shownPath = {});

// The same for the window's picker and drops, which only take a name or
// leave it: a name the system cannot tell about is not taken.
bool FileSeen(const QByteArray& nativePath) noexcept;
