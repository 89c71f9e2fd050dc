// Several files digested at once, their results handed back one by one in the
// order they were asked for, as if digested one after another.
//
// Threads of its own take the files in order, each several at a time in the
// lanes of its vector registers (Md5Lanes.h): a lane whose file ends takes the
// next file at once. The caller's thread hands the results on. Memory stays
// bounded whatever the number of files: each lane has one piece buffer
// (kLanePiece), and at most kAheadPerJob files per thread are asked for and
// not yet handed back, the caller's push() waiting meanwhile. With one job
// there are no threads: push() digests the file itself, one at a time.
//
// Standard input ("-") is read by one thread at a time, in the order asked.
#pragma once

#include "BriefLock.h"
#include "FileDigest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DigestTask {
    // What to digest; a task with digest false is only handed back in its
    // place (a note about a list's line that must come out in order).
    std::string name;
    bool digest = true;
    // The caller's, carried along: a list's expected digest, a note.
    std::string expected;
    std::uintmax_t line = 0;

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
    // Many, so that the caller, who hands results on in order, and the
    // threads, who take files as lanes free up, seldom wait for each other:
    // on a virtual machine a wake costs more than the digest of a small file.
    static constexpr std::size_t kAheadPerJob = 256;
    // Files waiting before a sleeping thread is woken for them.
    static constexpr std::size_t kWakeFor = 16;
    // A lane's piece: small, since a thread reads for eight lanes at once.
    static constexpr std::size_t kLanePiece = 64 * 1024;
    // Machine's processors available to the program, at most this many.
    static constexpr int kMostJobs = 8;
    static int DefaultJobs();

private:
    struct Slot {
        DigestTask task;
        bool done = false;
        std::uint64_t stdinTurn = 0; // for "-": its place among them
    };
    class Lanes;

    void work();
    void deliverDone(bool wait);
    // The next slot no thread has taken, or null; for a thread with active
    // files of its own, only while it holds no more than its share.
    Slot* take(int active);
    // Digests standard input in its turn, the lock let go meanwhile.
    void digestStandardInput(std::unique_lock<BriefLock>& lock, Slot& slot, AlignedBuffer& buffer);
    void finished(Slot& slot, FileDigest result);

    Deliver deliver_;
    std::vector<DigestTask> delivering_; // the caller's, taken off slots_ at once
    AlignedBuffer ownBuffer_;
    std::vector<std::thread> threads_;
    std::size_t ahead_ = 1;

    BriefLock mutex_;
    std::condition_variable_any taskReady_;
    std::condition_variable_any taskDone_;
    std::condition_variable_any stdinFree_;
    std::deque<Slot> slots_; // from the oldest not handed back
    std::size_t taken_ = 0;  // slots_ taken by threads, from the front
    std::size_t active_ = 0; // taken and not done
    int idle_ = 0;           // threads waiting for files
    bool callerWaiting_ = false;
    std::uint64_t stdinAsked_ = 0;
    std::uint64_t stdinServed_ = 0;
    bool closing_ = false;
};
