// What killed runs left, finished before a run of the window starts
// (KilledRuns.h), and told in a message box when there was anything.
#pragma once

#include "WindowOps.h"

void ShowKilledRunsFinished(WindowOps& window);
