// Rewriting a file in place, on its own inode, where the rename cannot keep
// it what it is (RewriteWay.h): its owner, group, mode, ACL, attributes and
// every other name stay as they are, since nothing new is made.
//
// A kill or a power loss never leaves it half written: before its first byte
// is overwritten, a journal (Journal.h) holding one side of the change is
// synced into the user's state folder; then the file is overwritten, its
// length set and synced, and the journal removed. A run killed in between is
// finished by the next one (JournalReplay.h). A failure while the file is
// being overwritten puts the journal's side over it at once: the file is then
// whole new (the run has done its work) or whole old (the failure is
// reported); should that fail too, the journal stays for the next run, and the
// report says so.
#pragma once

#include "SafeRewrite.h"

#include <cstddef>
#include <cstdint>

class ChosenFile;
class NewFile;

// As SafeRewrite, in place. Throws IoError.
void InPlaceRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, JournalSide side,
                    NewFile* backup);
