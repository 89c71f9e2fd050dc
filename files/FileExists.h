// The file-exists test the runs start with: only a regular file counts. A
// directory, a missing or empty path, and a device or pipe (whose reading could
// block the window forever) are all "no file". A symbolic link counts by what
// it points to. The path is the file's own bytes (see ChosenPath.h).
#pragma once

#include <QByteArray>

bool FileExists(const QByteArray& nativePath);
