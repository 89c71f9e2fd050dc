// `ombrel --md5 FILE...` of a few small regular files, done by the program's
// front without loading the rest of it: a script that hashes one small file
// at a time meets the program's start-up far more than its digest, and
// loading Qt alone takes about three times md5sum's whole run.
//
// It does only what it can finish exactly as the program would: the digests
// of files it can read to their end, printed as md5sum prints them, when no
// killed run has left anything in the state folder to finish. It prints
// nothing at all until every file is digested; anything else (an option, a
// missing file, a directory, a name that needs escaping, a file too large to
// be worth doing on one thread, a state folder with anything in it) goes to
// the program whole, which then does all of it as if nothing had run.
#pragma once

#include <optional>

// The exit status when done here, or nothing when the program is to run.
// outputFailed says why a write of standard output failed, in the program's
// words, and gives the exit status.
std::optional<int> QuickDigest(int argc, char** argv, int (*outputFailed)(int error));
