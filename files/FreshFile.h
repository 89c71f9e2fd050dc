// A file made at a name that is free, whole or not at all: its bytes are
// written and synced before it takes the name, and the name is taken only while
// it is still free, so that a file another program put there meanwhile is
// never replaced. It gets what any new file of the user's gets: 0666 less the
// umask, and the folder's default ACL.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Throws IoError; a name taken meanwhile fails with EEXIST. Throws
// RewriteNotOnDisk (SafeRewrite.h) once the file is made, when its folder
// could not be synced.
void CreateFresh(const QByteArray& target, const std::uint8_t* data, std::size_t size,
                 const QString& shownPath);
