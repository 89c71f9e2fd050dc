// ombrel --edit FILE: an encrypted file changed in the user's editor, its
// plain text never on a disk. The text is decrypted into a private folder on
// a memory file system (MemoryFolder.h), the editor is run on it, and when the
// editor ends well with the text changed, the text is encrypted under the same
// key and replaces the file as every rewrite does. The folder goes at the end
// whatever happened, or with the next run should this one be killed; it stays
// only to keep an edited text that could not be saved, and the message names
// it. No backup is made: the file is encrypted before and after.
//
// ombrel --edit --new FILE makes FILE: the editor starts on an empty text,
// and the encrypted file is written only if the editor saved something.
//
// The key is typed on the terminal (twice for a new file) and never comes
// from a pipe: the editor needs the terminal, and a key on standard input
// would mean a script drives an interactive editor.
#pragma once

#include "CommandLine.h"

// Returns the exit status: 0 when the file was saved or left unchanged on
// purpose, 1 when anything was refused or failed.
int RunEdit(const NamedFile& file, bool makeNew);
