// Several files digested at once, their results handed back one by one in the
// order they were asked for, as if digested one after another.
//
// Threads of its own and the caller's take the files in order; the caller's
// thread hands the results on. Memory stays bounded whatever the number of files: each thread
// has one piece buffer (kDigestReadPiece), and at most kAhead files are asked
// for and not yet handed back, the caller's push() waiting meanwhile. With one
// job there are no threads: push() digests the file itself.
//
// Standard input ("-") is read by one thread at a time, in the order asked.
#pragma once

#include "FileDigest.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct DigestTask {
    // What to digest; a task with digest false is only handed back in its
    // place (a note about a list's line that must come out in order).
    QByteArray name;
    bool digest = true;
    // The caller's, carried along: a list's expected digest, a note.
    QByteArray expected;
    qint64 line = 0;

    FileDigest result;
};

class DigestQueue {
public:
    using Deliver = std::function<void(const DigestTask&)>;

    // jobs: threads, 1 for none. deliver: called on the caller's thread with
    // each task, in order, once it is done.
    DigestQueue(int jobs, Deliver deliver);
    ~DigestQueue();
    DigestQueue(const DigestQueue&) = delete;
    DigestQueue& operator=(const DigestQueue&) = delete;

    void push(DigestTask task);
    // Hands back every task pushed so far.
    void drain();

    // Asked for at once and not yet handed back, per thread.
    static constexpr int kAheadPerJob = 16;
    // Files waiting before a sleeping thread is woken for them.
    static constexpr std::size_t kWakeFor = 4;
    // Machine's processors available to the program, at most this many.
    static constexpr int kMostJobs = 8;
    static int DefaultJobs();

private:
    struct Slot {
        DigestTask task;
        bool done = false;
        std::uint64_t stdinTurn = 0; // for "-": its place among them
    };

    void work();
    void deliverDone(bool wait);
    // Takes the next file no thread has taken and digests it, the lock let go
    // meanwhile; false when there is none.
    bool digestNext(std::unique_lock<std::mutex>& lock, ReadBuffer& buffer);

    Deliver deliver_;
    ReadBuffer ownBuffer_;
    std::vector<std::thread> threads_;
    std::size_t ahead_ = 1;

    std::mutex mutex_;
    std::condition_variable taskReady_;
    std::condition_variable taskDone_;
    std::condition_variable stdinFree_;
    std::deque<Slot> slots_; // from the oldest not handed back
    std::size_t taken_ = 0;  // slots_ taken by threads, from the front
    std::uint64_t stdinAsked_ = 0;
    std::uint64_t stdinServed_ = 0;
    bool closing_ = false;
};
