// A window asked for where there is no display to show it on.
#pragma once

// False when Qt surely could open no display: X is the only platform it
// would try (QT_QPA_PLATFORM unset or "xcb", and no Wayland session in the
// environment) and DISPLAY names no server. Whatever else the environment
// says is left to Qt, and the window's library reports a display it could not
// open itself.
bool DisplayPossible();

// The one line that tells the user so, on standard error.
void SayNoDisplay();

// SayNoDisplay(), then the end of the process with status 1, from wherever it
// is called.
[[noreturn]] void EndForNoDisplay();
