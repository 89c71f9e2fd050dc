// Reading the first bytes of an open file whole: the loop every reader of a
// file's known size needs, since a read may bring fewer bytes than asked, or
// be interrupted, and a file may have become shorter since it was looked at.
#pragma once

#include <QString>

#include <cstddef>

// Reads size bytes from fd's start into into; a file that has become shorter
// is an error. shownPath names the file in errors. Throws IoError.
void ReadWhole(int fd, void* into, std::size_t size, const QString& shownPath);
