// Ctrl+C, a hang-up or a termination request stop the command line the way
// closing stops the window: an MD5 run stops at once and leaves no scratch file
// behind, an RC4 run first finishes writing its file. The signal's default
// action would end the program in the middle of a run instead.
#pragma once

// From now on SIGINT, SIGTERM and SIGHUP are only noted, and the calls they
// come in go on where they were. One that was ignored when the program started
// (nohup, a shell's trap '') stays ignored: whoever started it wants the
// program to outlive it.
void CatchStopSignals();

// The signal that asked to stop, 0 while none has.
int StopSignal();

// Ends the program by the signal that asked to stop, so that whoever started
// it sees the usual status (a shell's 130 for Ctrl+C).
[[noreturn]] void EndByStopSignal();
