// Where the program meets its window. The window lives in a library of its
// own, libombrel-window.so, loaded only when a window is wanted: Qt Gui, Qt
// Widgets and all they load take most of a start, and the command line needs
// none of them. The library exports one function, which takes the process
// over until the window closes. Plain C types only, so that the two sides
// agree on nothing but this header.
#pragma once

#include <cstddef>

extern "C" {

// The file FileEdit opens with: its name as UTF-8 text (empty for none), and
// the bytes of the argument that held it (size 0 when they are not known).
struct OmbrelWindowFile {
    const char* text;
    const char* bytes;
    std::size_t size;
};

// Says that no display could be opened and ends the process with status 1;
// never returns. The window calls it where Qt would abort instead.
using OmbrelNoDisplayFunction = void (*)();

// Opens the window and runs it until it is closed; returns the exit status.
// argv[0] is the program's; the other arguments are not Qt's to read.
using OmbrelWindowMainFunction = int (*)(int argc, char** argv, const OmbrelWindowFile* file,
                                         OmbrelNoDisplayFunction noDisplay);
}

inline constexpr char kWindowMainSymbol[] = "OmbrelWindowMain";
inline constexpr char kWindowLibraryName[] = "libombrel-window.so";
