// One walk of the state folder (StateFolder.h) for every sweep of what killed
// runs left there: the journals of rewrites in place (JournalReplay.h), the
// records of temporary files (RecordedTemporaries.h) and those of memory
// folders (MemoryFolder.h). The folder is found, the entries of one kind are
// listed first, in name order, so that their removals do not disturb the
// listing, and each is then finished in turn.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Finishes one entry: the listed folder's path, that folder open, and the
// entry's name. Returns what the user should be told, or nothing.
using FinishEntry = std::function<QString(const QByteArray& folder, int dir, const char* name)>;

// Finishes every entry of the state folder, or of its subfolder when one is
// named, whose name starts with prefix. Nothing where the folder was never
// made; a folder that cannot be used is told, in one message. Never throws.
QStringList SweepStateFolder(const char* subfolder, const char* prefix, const FinishEntry& finish);
