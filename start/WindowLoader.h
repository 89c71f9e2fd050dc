// Loading the window's library and handing the process over to it.
#pragma once

#include "CommandLine.h"
#include "WindowEntry.h"

#include <QStringList>

// Where the window's library is looked for, first to last: the place the
// installation gives it relative to the program (libdir/ombrel beside bindir),
// then the program's own folder, where the build puts both. programPath is
// the program's own file.
QStringList WindowLibraryPlaces(const QString& programPath);

// Opens the window with file and returns the exit status once it is closed.
// noDisplay is called instead of an abort when no display can be opened. When
// the library cannot be loaded, says why and returns 1.
int RunWindow(int argc, char** argv, const NamedFile& file, OmbrelNoDisplayFunction noDisplay);
