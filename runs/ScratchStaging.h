// The MD5 run's padded message on its way from the chosen file into the
// scratch file, piece by piece, and on to the digest.
//
// Each piece is read from the chosen file into a buffer, appended to the
// scratch file and then handed to the digest: the digest is taken over the
// very bytes the scratch file receives, and nothing done to the scratch file
// while it waits on disk can change it. After the file's last piece comes one
// more, the padding for the count of bytes read, which goes the same way.
//
// For a large file a thread of its own reads and writes, and runs up to
// kPiecesAhead pieces ahead of the digest. The user-interface thread, which
// digests and pumps the window's events, then does nothing else: reading the
// file and writing the scratch file cost about a fifth of the digest's own
// time. Ahead as it is, that thread has the scratch file whole, closed and
// removed while the digest still works through the last pieces: removing a
// file of hundreds of megabytes takes tens of milliseconds, which would
// otherwise come after the digest. It touches the two files and the buffers
// and nothing else (never the window), and it is stopped and joined before
// this object goes. A small file is staged on the caller's thread, where a
// thread would cost more than it saves.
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
#include <vector>

class ChosenFile;
class ScratchFile;

class ScratchStaging {
public:
    // Called while the caller waits for the staging thread, about once a
    // millisecond: the run pumps the window's events there, and may throw to
    // stop.
    using Waiting = std::function<void()>;
    // Called on the caller's thread once the scratch file is whole and closed,
    // before it is removed; the scratch file is then removed on that thread.
    using Staged = std::function<void()>;

    // Pieces read ahead of the digest on a thread of its own: 32 MiB of
    // 256 KiB pieces, ahead by some 70 ms of digest, which covers the removal
    // of a scratch file of 512 MiB.
    static constexpr std::size_t kPiecesAhead = 128;
    // A scratch file in memory (tmpfs) takes some 120 ms to remove at 512 MiB:
    // 96 MiB ahead cover that, beside the 512 MiB the file itself holds in
    // memory meanwhile.
    static constexpr std::size_t kPiecesAheadInMemory = 384;

    struct Piece {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        // The padding, the message's last piece: nothing comes after it.
        bool padding = false;
    };

    // pieceSize: the length of every piece of the file but its last (a
    // multiple of the digest's block). ownThread: stage on a thread of its
    // own. Room for reserve bytes is asked for first (ScratchFile::reserve),
    // on that thread when there is one: on some file systems (tmpfs) it
    // zero-fills the room. Nothing is read before start().
    ScratchStaging(ChosenFile& chosen, ScratchFile& scratch, std::size_t pieceSize, bool ownThread,
                   std::uint64_t reserve, Staged staged = {});
    // Stops the thread; the scratch file, whole or not, goes with its object.
    ~ScratchStaging();
    ScratchStaging(const ScratchStaging&) = delete;
    ScratchStaging& operator=(const ScratchStaging&) = delete;

    void start();
    // The next piece of the message, in order, once it is in the scratch file;
    // its bytes stay valid until the next call. Throws the staging's IoError.
    Piece next(const Waiting& waiting);
    // Waits until the scratch file is removed, after the padding piece.
    // Throws the staging's IoError, the removal's included.
    void finish(const Waiting& waiting);

private:
    // Page-aligned: the kernel copies into and out of a buffer that is not
    // aligned to a cache line several times slower (measured: reading a
    // cached file into a buffer 16 bytes off a page took five times as long).
    struct AlignedDelete {
        void operator()(std::uint8_t* p) const;
    };

    // Reads, writes and returns one piece; the padding after the file's last.
    Piece stageOne(std::uint8_t* buffer);
    void stageAll();
    void stop();
    void throwIfFailed(std::unique_lock<std::mutex>& lock);
    // Waits for ready() in slices, calling waiting() between them.
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, const Waiting& waiting, Ready ready);

    ChosenFile& chosen_;
    ScratchFile& scratch_;
    const std::size_t pieceSize_;
    const std::uint64_t reserve_;
    const Staged staged_;
    std::unique_ptr<std::uint8_t[], AlignedDelete> buffers_;
    // Staging's own state: only the staging thread (or, without one, the
    // caller) touches it.
    std::uint64_t read_ = 0;
    bool fileEnded_ = false;
    bool paddingStaged_ = false;

    std::mutex mutex_;
    std::condition_variable toStager_; // a buffer free, the start, or the stop
    std::condition_variable toCaller_; // a piece ready, a failure, or the end
    std::vector<std::uint8_t*> free_;
    std::deque<Piece> ready_;
    std::uint8_t* inHand_ = nullptr; // the piece the caller holds
    bool started_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};
