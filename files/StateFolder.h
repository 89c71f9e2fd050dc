// The user's own folder for what a run must find again after it was killed:
// $XDG_STATE_HOME/ombrel, else ~/.local/state/ombrel, ~ being $HOME unless that
// is another user's folder, else the user's home as the system knows it. It is
// made on first use with mode 0700 and is trusted only while it is a folder
// of the user's that nobody else may enter, or a symbolic link of the user's
// to one: what is kept there names files to finish or to remove, so a folder
// another user could write into would let them choose.
#pragma once

#include <QByteArray>

// The folder's path as bytes, made when missing. Throws IoError when it cannot
// be made, or when what stands there is not a private folder of the user's.
QByteArray StateFolder();

// The same folder when it is there, without making it; empty when it was never
// made (nor its home found). Throws IoError as StateFolder() does.
QByteArray ExistingStateFolder();
