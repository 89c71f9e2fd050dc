// The hidden names a new file takes beside its target while it is written,
// ".<target's name>.ombrel-" and six letters, in one place: the new file makes
// them and the removal of leftovers recognises them, and the two must agree
// on the pattern, or a killed run's file is never found, or another's is taken.
#pragma once

#include <QByteArray>

#include <sys/stat.h>

// The directory a path's file lies in: where its temporary file is made.
QByteArray DirectoryOf(const QByteArray& path);

// The start of a temporary file's name in the target's directory: hidden,
// named after the target so that one left by a crash is recognisable.
QByteArray TemporaryPrefix(const QByteArray& target);

// The same, with the target's directory before it.
QByteArray TemporaryStem(const QByteArray& target);

// The letters that end a temporary file's name, drawn afresh.
QByteArray RandomSuffix();

// Whether name is prefix followed by letters of the pattern's own.
bool IsTemporaryName(const char* name, const QByteArray& prefix);

// Whether name is a temporary file's name for some target: hidden, a name,
// ".ombrel-" and the letters.
bool IsTemporaryName(const QByteArray& name);

// Whether a and b are one file: what tells that a temporary name still holds
// the file it was given to.
bool SameFile(const struct stat& a, const struct stat& b);
