// What runs that were killed left behind, finished or removed before any new
// run (of the window or of the command line) touches a file: a rewrite in
// place is completed from its journal, and the temporary files recorded in the
// state folder are removed. Nothing is looked for: only what the state folder
// names is touched, and only while it is still what was recorded.
#pragma once

#include <QStringList>

// Finishes what killed runs left. Returns what the user should be told, one
// message per file (a file restored, a journal kept because its file is gone
// or was replaced); empty when nothing was left. Never throws: a state folder
// that cannot be used is reported, and the new run goes on.
QStringList FinishKilledRuns();
