// Where the program's small front meets the rest of it. The front, `ombrel`
// itself, links no Qt: a script's `ombrel --md5 FILE` of a few small files is
// done there (QuickDigest.h), in about the time md5sum takes. Everything else
// lives in libombrel-program.so, loaded then, which links Qt Core and loads
// the window's library in turn when a window is wanted. Plain C types only.
#pragma once

extern "C" {

// The whole program, as its main() would be: the command line or the window.
using OmbrelProgramMainFunction = int (*)(int argc, char** argv);

// Says that a write to standard output failed with error, as the program
// says it everywhere else, and returns the exit status that goes with it.
using OmbrelOutputFailedFunction = int (*)(int error);
}

inline constexpr char kProgramLibraryName[] = "libombrel-program.so";
inline constexpr char kProgramMainSymbol[] = "OmbrelProgramMain";
inline constexpr char kOutputFailedSymbol[] = "OmbrelOutputFailed";
