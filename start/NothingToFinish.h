// Whether a killed run left anything in the state folder for the program to
// finish: the program's front runs md5sum's modes (`ombrel --md5`, `--check`)
// without loading the rest of the program only when it surely did not. A
// digest of a file a killed run left half rewritten would be of neither its
// old content nor its new one; the program finishes such runs first.
#pragma once

// True when the user's state folder surely holds nothing a killed run left:
// no journal, no record of a temporary file or of a scratch folder. Only a
// folder that is plainly the user's own and private is looked into; where the
// answer takes more than that, the program finds out.
bool NothingLeftToFinish();
