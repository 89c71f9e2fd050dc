// The lock that keeps Ombrel's own readers off a file while Ombrel rewrites
// it in place: a byte-range lock (fcntl's, held by the open file itself) on
// one byte far past any file's end, the rewrite's mark, which every reader of
// the program takes shared for as long as it reads, and a rewrite in place
// takes exclusive from before the file's first byte is overwritten until its
// new content is synced. A digest taken meanwhile would be of neither the old
// content nor the new. Other programs read as they please: nothing but a
// reader that asks can be kept waiting.
//
// The mark lies past the range that a run which will rewrite the file holds
// from the moment it opens it, against other programs' locks
// (LockedElsewhere()): a reader of the program, in the middle of a digest, is
// no other program's lock, and refuses no run.
//
// No Qt here: the md5sum engine, which the program's front runs without the
// program's library, takes the same lock (md5sum/FileDigest.cpp).
#pragma once

#include <sys/types.h>

// Where the mark lies: every byte before it is the file's, for locks.
inline constexpr off_t kRewriteMark = 0x7ffffffffffffffeLL;

// Takes the two kinds of lock programs use on a file, which do not see each
// other (flock's on the whole file, fcntl's on a range), for a run that will
// rewrite the open file fd: true when another holds either, which refuses the
// file. The range is every byte before the mark, locked for writing where fd
// is open for it, else for reading, which still keeps every writer that asks
// out. Held until fd is closed; a file system without locks has nobody to
// hold one.
bool LockedElsewhere(int fd, bool writable = true);

// Waits, for at most a few seconds, until no rewrite holds the open file fd,
// then holds the mark shared until fd is closed. False when the wait ran out
// or the file system takes no such locks: the caller reads all the same, as
// any program would.
bool WaitForRewrite(int fd);

// Holds the mark exclusive, waiting for the readers that hold it to finish,
// for at most as long as a reader would wait. Returns 0, or the errno that
// says why not: EWOULDBLOCK when the wait ran out. A file system that takes
// no such locks gives 0: it has no readers of ours to keep out.
int HoldForRewrite(int fd);

// Lets the readers in again, once the file is whole.
void ReleaseAfterRewrite(int fd);
