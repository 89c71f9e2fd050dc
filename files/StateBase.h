// Where the user's state folders lie, in one place for the program and for its
// front, which links no Qt (start/NothingToFinish.h): the two must agree on it, or
// the front would look for what killed runs left where the program never
// puts it.
#pragma once

#include <string>

// $XDG_STATE_HOME when it is absolute, as the base directory rules say, else
// ~/.local/state; empty when no home folder can be found. HOME counts unless
// it is a folder of another user's: run with someone else's HOME (as sudo
// leaves it on some systems), the folders made on the way would be the
// runner's, in their home, and no longer theirs to use or remove.
std::string StateBaseFolder();
