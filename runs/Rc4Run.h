// The RC4 run behind RC4Button: encrypts the chosen file in place, or decrypts
// it when it already carries the marker. The marker alone decides the direction.
#pragma once

#include "WindowOps.h"

#include <cstdint>

void RC4FileRun(WindowOps& window);

// The cipher runs over pieces of this many bytes between two turns of the event
// pump, and the progress bar moves by a piece at a time.
inline constexpr std::int64_t kCipherPiece = 4096;
