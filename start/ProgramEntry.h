// Where the program's small front meets the rest of it. The front, `ombrel`
// itself, links no Qt: md5sum's modes, `ombrel --md5` and `--check`, are done
// there (md5sum/), in less than the time md5sum takes. Everything else
// lives in libombrel-program.so, loaded then, which links Qt Core and loads
// the window's library in turn when a window is wanted. Plain C types only.
#pragma once

extern "C" {

// The whole program, as its main() would be: the command line or the window.
using OmbrelProgramMainFunction = int (*)(int argc, char** argv);
}

inline constexpr char kProgramLibraryName[] = "libombrel-program.so";
inline constexpr char kProgramMainSymbol[] = "OmbrelProgramMain";
