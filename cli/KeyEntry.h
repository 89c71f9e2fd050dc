// The key of an RC4 run on the command line. It is never an argument, which
// anyone could read in the process list: on a terminal it is typed without
// echo, asked twice when a file is to be encrypted (a typing error there would
// lock the file away); otherwise it is the first line of standard input.
#pragma once

#include "SecretBytes.h"

#include <QString>

#include <optional>

// Call with the stop signals caught: Ctrl+C during entry gives the terminal
// back as it was. Nothing after telling on standard
// error why there is no key, or after a stop signal (StopSignal() says).
std::optional<QString> ReadKey(bool confirm);

// The key as a line of input gives it: the bytes before the line end (a
// carriage return before it is part of the line end), which must be UTF-8.
// The line is held in SecretBytes, which wipe it; the key's text is the
// caller's to wipe (WipeText) once it has its bytes.
std::optional<QString> KeyFromLine(const SecretBytes& line);
