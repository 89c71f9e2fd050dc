// ombrel --view FILE...: the plain text of encrypted files on standard output,
// one after the other as cat writes them, with nothing changed or made on any
// disk. The key is read as --rc4 reads it, once for all files, and checked
// against each file's key check bytes before a byte of it is written.
#pragma once

#include "CommandLine.h"

#include <QList>

// Returns the exit status: 0 when every file was shown, 1 when any was refused
// or standard output failed (which FinishOutput() then reports).
int RunView(const QList<NamedFile>& files);
