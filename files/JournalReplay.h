// Finishing the rewrites in place that killed runs left: every journal in the
// state folder (Journal.h) that no live run holds is written over the file it
// names, synced, and removed; the file is then whole again, new or old as the
// journal's side says. Only a file that is still the one the journal names
// (the same device, inode and birth time, a size between its sizes before
// and after) takes it: a journal whose file is gone or was replaced is kept,
// and never written over another file. A journal cut short, or one whose checksum does
// not hold, is one a kill cut short before the file was touched: it is removed.
#pragma once

#include <QStringList>

// What the user should be told: a file restored, a journal kept (each kept
// one once in the program's life, not at every run). Never throws.
QStringList FinishRewritesInPlace();
