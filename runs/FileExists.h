// The file-exists test the runs start with: a directory, a missing path and an
// empty path are all "no file". A symbolic link counts by what it points to.
#pragma once

#include <QString>

bool FileExists(const QString& path);
