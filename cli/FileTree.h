// The files that ombrel --rc4 -r works through: each name given that is a
// folder stands for every regular file below it, in a stable order (the
// names' bytes, a folder's files where it comes among its neighbours),
// following no symbolic link. What is left alone is said, a word each: a
// symbolic link, a device, pipe or socket, and a backup copy beside its file
// (name.bak beside name), which a second run over the tree would otherwise
// take for a plain file and encrypt. A folder that cannot be read is said too.
#pragma once

#include "CommandLine.h"

#include <QList>

struct FileTree {
    QList<NamedFile> files;
    bool allRead = true; // every folder below could be read
};

// names: as given; a name that is not a folder stays as it is, and a
// folder's own name is followed where it is a link.
FileTree FilesBelow(const QList<NamedFile>& names);
