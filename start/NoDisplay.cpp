/*
 * Judges from environment variables alone whether a window could open, and can end the process
 * with a message.
 */
#include "NoDisplay.h"

#include "MessageLanguage.h"
#include "TerminalOutput.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

bool DisplayPossible()
{
    // A platform's options follow its name after a colon.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (const qsizetype colon = platform.indexOf(':'); colon >= 0)
        platform.truncate(colon);
    if (!platform.isEmpty() && platform != "xcb")
        return true;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    // A Wayland session counts only with no platform named: "xcb" without DISPLAY gives false even
    // there.
    return platform.isEmpty() &&
           (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland");
}

void SayNoDisplay()
{
    Complain(Translated("NoDisplay", "no display found; 'ombrel --help' lists the command-line modes"));
}

void EndForNoDisplay()
{
    SayNoDisplay();
    // _Exit() runs no destructors or exit handlers and may leave buffered output unwritten, hence
    // the flush first.
    std::fflush(stderr);
    std::_Exit(1);
}
