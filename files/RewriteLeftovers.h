// The temporary files that rewrites killed before their rename left beside a
// file, and their removal. Every new file clears those of its target first, so
// that killed runs cannot pile up hidden copies of a file (some of them of its
// plain bytes) in its directory. Only files of the temporary name pattern,
// the user's, with no other name and no lock on them go: a live run holds
// that lock for as long as it has its temporary file open.
#pragma once

#include <QByteArray>

// A run killed with its temporary file named leaves that name behind; the
// next rewrite of the same file removes it. Housekeeping: nothing here fails
// the rewrite.
void RemoveLeftoversOf(const QByteArray& target);
