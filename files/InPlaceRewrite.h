// Rewriting a file in place, on its own inode, where the rename cannot keep
// it what it is (RewriteWay.h): its owner, group, mode, ACL, attributes and
// every other name stay as they are, since nothing new is made. Behind a
// journal, in the order SafeRewrite.h sets out, with what a kill at each step
// leaves. A failure while the file is being overwritten puts the journal's
// side over it at once: the file is then whole new (the run has done its work)
// or whole old (the failure is reported); should that fail too, the journal
// stays for the next run, and the report says so.
#pragma once

#include "SafeRewrite.h"

#include <cstddef>
#include <cstdint>

class ChosenFile;
class NewFile;

// As SafeRewrite, in place. Throws IoError.
void InPlaceRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                    NewFile* backup);
