// Loading the program's library (ProgramEntry.h) from where the installation
// puts it relative to the program itself (libdir/ombrel beside bindir), else
// from the program's own folder, where the build puts both. Without Qt: the
// front loads nothing but the system's C and C++ libraries.
#pragma once

// The library's function of that name, or null after saying on standard
// error why the library could not be loaded.
void* ProgramFunction(const char* symbol);
