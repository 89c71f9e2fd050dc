// A process that may hold a key or a plain text keeps its memory to itself:
// it writes no core dump, and no other process of the same user may read its
// memory through ptrace or /proc/PID/mem. Called first thing in main, before
// any secret is touched and before any thread starts.
//
// The process itself still reads its own /proc/self (the links through
// /proc/self/fd, /proc/self/exe): the kernel lets a process into its own
// entries whatever their owner. The limit on the core's size, 0 for the soft
// and the hard limit alike, passes on to the programs this one starts (the
// editor, which holds the plain text too); being undumpable does not, it ends
// with every exec.
#pragma once

void KeepProcessPrivate();
