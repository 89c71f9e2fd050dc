// The pieces of the MD5 run's staged message on their way into the scratch
// file.
//
// The run reads a piece of the chosen file into one of these buffers, hands it
// over and digests it while it is written, so the digest is taken over the
// very bytes the scratch file receives. For a large file a thread of its own
// writes the pieces, in order: copying them into the file costs about a
// fifth of the digest's own time, and the user-interface thread, which
// digests and pumps the window's events, no longer waits for it. That thread
// touches the file and the buffers and nothing else (never the window), and
// it is stopped and joined before the writer goes. A small file is written
// on the caller's thread, where a thread would cost more than it saves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ScratchFile;

class ScratchWriter {
public:
    // Called while the caller waits for the writing thread, about once a
    // millisecond: the run pumps the window's events there, and may throw to
    // stop.
    using Waiting = std::function<void()>;

    // Buffers on a thread of its own, of pieceSize bytes each; one without.
    static constexpr std::size_t kPiecesInFlight = 8;

    // ownThread: write on a thread of its own. Room for reserve bytes is
    // reserved first (ScratchFile::reserve), on that thread when there is
    // one: on some file systems (tmpfs) it zero-fills the room, and the
    // first pieces' digest then overlaps it.
    ScratchWriter(ScratchFile& file, std::size_t pieceSize, bool ownThread, std::uint64_t reserve);
    // Stops the thread; pieces not yet written are dropped with the file.
    ~ScratchWriter();
    ScratchWriter(const ScratchWriter&) = delete;
    ScratchWriter& operator=(const ScratchWriter&) = delete;

    // A buffer of pieceSize bytes to fill; waits while every buffer is still
    // being written. Throws the writing's IoError once one has failed.
    std::uint8_t* take(const Waiting& waiting);
    // Appends piece[0..length) to the file (length may be 0) and gives the
    // buffer back once it is written. The caller may go on reading the piece
    // until its next take(). Throws the writing's IoError.
    void hand(std::uint8_t* piece, std::size_t length);
    // Waits until everything handed over is in the file; throws the writing's
    // IoError.
    void finish(const Waiting& waiting);

private:
    // Page-aligned: the kernel copies into and out of a buffer that is not
    // aligned to a cache line several times slower (measured: reading a
    // cached file into a buffer 16 bytes off a page took five times as long).
    struct AlignedDelete {
        void operator()(std::uint8_t* p) const;
    };

    void writeAll();
    void stop();
    void throwIfFailed(std::unique_lock<std::mutex>& lock);

    ScratchFile& file_;
    std::unique_ptr<std::uint8_t[], AlignedDelete> buffers_;
    std::uint64_t reserve_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;    // to the writing thread: a piece, or the end
    std::condition_variable settled_; // to the caller: a buffer back, a failure, or done
    std::vector<std::uint8_t*> free_;
    std::deque<std::pair<std::uint8_t*, std::size_t>> queue_;
    bool finishing_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};
