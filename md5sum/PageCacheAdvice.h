// Asks the system to bring a regular file's pages into the page cache far
// enough ahead of the reads that a file read from disk is there when the
// digest comes to it: the system's own read-ahead is much shorter. The pages
// are the file's, not the program's memory.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

class PageCacheAdvice {
public:
    // size: the file's; a file read in one piece gains nothing from advice
    // but its cost.
    PageCacheAdvice(int fd, off_t size, off_t onePiece) : fd_(fd), size_(size > onePiece ? size : 0)
    {
        if (size_ > 0)
            (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // Before a read once done bytes have been read.
    void before(off_t done)
    {
        if (done + kAhead / 2 >= asked_ && asked_ < size_) {
            (void)::posix_fadvise(fd_, asked_, kAhead, POSIX_FADV_WILLNEED);
            asked_ += kAhead;
        }
    }

private:
    static constexpr off_t kAhead = 8 * 1024 * 1024;

    int fd_;
    off_t size_;
    off_t asked_ = 0; // the system was asked to read ahead up to here
};
