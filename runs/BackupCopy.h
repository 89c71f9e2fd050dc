// The backup copy of a plain file, made before it is encrypted: path + ".bak",
// the suffix appended to the whole name (a.txt gets a.txt.bak).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

QString BackupPath(const QString& path);

// Writes data, the file's plain bytes, as its backup, replacing an old one, and
// syncs it so that a crash during the encryption that follows cannot lose both.
// The copy is never readable by more people than the file itself, and a link
// planted at the backup's name is replaced, never followed. A copy that cannot
// be made is not reported: the backup is a courtesy.
// nativePath is the file's name as bytes, shownPath as the window shows it.
void BackupCopy(const QByteArray& nativePath, const QString& shownPath, const struct stat& original,
                const std::uint8_t* data, std::size_t size);
