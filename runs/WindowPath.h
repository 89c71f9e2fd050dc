// The file a run works on, as the window names it: FileEdit's text, and the
// bytes behind it when the window has them (a dropped file, a command-line
// argument).
#pragma once

#include "ChosenPath.h"
#include "WindowOps.h"

ChosenPath ResolveChosenPath(const WindowOps& window);
