// Lines for the terminal: results on standard output, messages on standard
// error behind the program's name, as every tool writes them. md5sum's modes
// write through these, and the rest of the command line too, so that one
// process has one account of what is still kept back and of what failed.
//
// Every write is checked, and what is kept back for standard output is
// written before anything goes to standard error and before the program ends.
// A write that fails is not followed by others to the same stream, and once
// standard output has failed the program has nothing left to do: a caller asks
// OutputBroken() between files. FinishStreams() then says why, as md5sum does.
#pragma once

#include <string>
#include <string_view>

// bytes as they are, on standard output, kept back until there are many or
// the output is a terminal.
void WriteOut(std::string_view bytes);
// Writes out what standard output keeps back: before waiting on something
// slow, so that a reader sees each line as soon as it is known.
void FlushOut();
// bytes on standard output at once, after what it kept back, from where they
// are: never copied into what it keeps back (a plain text that must lie in no
// buffer but its owner's).
void WriteOutAtOnce(std::string_view bytes);

// bytes as they are, on standard error, after what standard output kept back.
void WriteErr(std::string_view bytes);
// "ombrel: " + text + a line end, on standard error.
void SayError(std::string_view text);

// Standard output could not take a write (a full disk, a closed pipe).
bool OutputBroken();

// The status to exit with once everything is written: status itself, or 1
// when a write failed, after "ombrel: " + writeError(error) on standard error
// (a closed pipe ends quietly). The failure is told once: a second call
// returns 1 and says nothing.
int FinishStreams(int status, std::string (*writeError)(int error));
