// Lines for the terminal: results on standard output, messages on standard
// error behind the program's name, as every tool writes them. The streams are
// md5sum's modes' own (StandardStreams.h), in Qt's types.
//
// Every write is checked, and what is kept back for standard output is
// written before anything goes to standard error and before the program ends.
// A write that fails is not followed by others to the same stream, and once
// standard output has failed the program has nothing left to do: a caller asks
// OutputFailed() between files. FinishOutput() then says why, as md5sum does.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// "ombrel: " + text + a line end, on standard error.
void Complain(const QByteArray& text);
void Complain(const QString& text);

// bytes as they are, on standard error: the progress line.
void EmitError(const QByteArray& bytes);

// line + a line end, on standard output.
void Report(const QByteArray& line);
// bytes as they are, on standard output.
void Emit(const QByteArray& bytes);
// A plain text on standard output, written at once from where it is, so that
// it lies in no buffer of the program's besides its own.
void EmitSecret(const char* bytes, std::size_t length);

// Writes out what standard output keeps back: before waiting on something slow,
// so that a reader sees each line as soon as it is known.
void FlushOutput();

// Standard output could not take a write (a full disk, a closed pipe).
bool OutputFailed();

// The status to exit with once everything is written: status itself, or 1
// when a write failed, after "ombrel: write error: <reason>" (in the user's
// language) on standard error. A closed pipe ends quietly.
int FinishOutput(int status);

// The bytes of a name as the user gave it, for showing it back.
QByteArray NameBytes(const QString& path);

// The name as md5sum -c shows it in "NAME: OK" (Md5sumList.h), as every line
// about a file shows it.
QByteArray CheckedName(const QByteArray& name);
