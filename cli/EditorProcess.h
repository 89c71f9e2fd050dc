// The user's editor, run on one file with the terminal as the program has it,
// and waited for: $VISUAL, else $EDITOR (each a shell command, as git and
// crontab take them, so that "emacs -nw" works), else sensible-editor where
// there is one, else vi.
//
// While it runs, Ctrl+C and Ctrl+\ belong to the editor: they are ignored here,
// as system() and git do, and the editor gets them from the terminal as
// usual. A termination request or a hang-up sent to this program is passed on
// to the editor and noted as a stop signal (StopSignals.h); the wait goes on
// until the editor has ended.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct EditorEnd {
    bool succeeded = false; // exited with status 0
    QString failure;        // otherwise, what went wrong, for the user
};

// The command that edits a file, as the user would type it: for messages.
QString EditorName();

// Runs the editor on path and waits for it. Call with the stop signals caught.
EditorEnd RunEditor(const QByteArray& path);
