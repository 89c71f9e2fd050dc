// Reading an open file of the state folder to its end, whatever its size was
// when it was looked at: a journal or a record may still be growing.
#pragma once

#include <QByteArray>

// Appends what fd holds from where it stands to its end. False on a read error,
// or once more than limit bytes have come (no file of ours is that long).
bool ReadToEnd(int fd, QByteArray& into, qsizetype limit);
