/*
 * Passes the window's path text and bytes to the two-argument overload.
 */
#include "WindowPath.h"

ChosenPath ResolveChosenPath(const WindowOps& window)
{
    return ResolveChosenPath(window.fileText(), window.filePathBytes());
}
