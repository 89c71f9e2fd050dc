// The RC4 run behind RC4Button: encrypts the chosen file in place, or decrypts
// it when it already carries the marker. The marker alone decides the direction.
#pragma once

#include "WindowOps.h"

void RC4FileRun(WindowOps& window);
