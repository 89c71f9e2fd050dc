/*
 * Passes filled buffers from a caller into a file, directly or through a queue that one thread
 * drains. take() lends a buffer, hand() queues it, writeAll() writes it and puts it back on the
 * free list, and finish() waits for the rest. With a thread, one mutex guards the lists, the flags
 * and the stored failure; it is released around each file write and each call of the waiting
 * callback.
 */
#include "ScratchWriter.h"

#include "ScratchFile.h"

#include <chrono>
#include <new>

namespace {

// Short enough that the caller's pump, which looks at the clock once in a
// number of calls, still lets the window's events through every few
// milliseconds while a slow disk holds the writing up.
constexpr std::chrono::milliseconds kWaitSlice{1};

constexpr std::align_val_t kBufferAlignment{4096};

} // namespace

ScratchWriter::ScratchWriter(ScratchFile& file, std::size_t pieceSize, bool ownThread, std::uint64_t reserve)
    : file_(file), reserve_(reserve)
{
    const std::size_t pieces = ownThread ? kPiecesInFlight : 1;
    const std::size_t bytes = pieces * pieceSize;
    buffers_.reset(static_cast<std::uint8_t*>(::operator new[](bytes, kBufferAlignment)));
    // Pushed from the highest offset down, as take() pops from the back: eight pieces go in as 7
    // to 0, and piece 0 is lent first.
    for (std::size_t i = pieces; i-- > 0;)
        free_.push_back(buffers_.get() + i * pieceSize);
    if (ownThread)
        thread_ = std::thread([this] { writeAll(); });
    else
        file_.reserve(reserve_);
}

void ScratchWriter::AlignedDelete::operator()(std::uint8_t* p) const
{
    ::operator delete[](p, kBufferAlignment);
}

ScratchWriter::~ScratchWriter()
{
    stop();
}

void ScratchWriter::stop()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void ScratchWriter::throwIfFailed(std::unique_lock<std::mutex>& lock)
{
    if (!failure_)
        return;
    // failure_ stays set, so a later check throws the same exception again.
    const std::exception_ptr failure = failure_;
    lock.unlock();
    std::rethrow_exception(failure);
}

std::uint8_t* ScratchWriter::take(const Waiting& waiting)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        throwIfFailed(lock);
        if (!free_.empty()) {
            std::uint8_t* const piece = free_.back();
            free_.pop_back();
            return piece;
        }
        if (!settled_.wait_for(lock, kWaitSlice, [this] { return !free_.empty() || failure_; })) {
            // The callback may throw; with the mutex already released, the thread can go on and
            // stop() can still lock it.
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
}

void ScratchWriter::hand(std::uint8_t* piece, std::size_t length)
{
    if (!thread_.joinable()) {
        file_.write(piece, length);
        free_.push_back(piece);
        return;
    }
    std::unique_lock lock(mutex_);
    throwIfFailed(lock);
    queue_.emplace_back(piece, length);
    // Woken for several pieces at once: a wake-up per piece cost the digest
    // about two per cent. Half the buffers stay free for the digest meanwhile.
    const bool wake = queue_.size() >= kPiecesInFlight / 2;
    lock.unlock();
    if (wake)
        work_.notify_one();
}

void ScratchWriter::finish(const Waiting& waiting)
{
    if (!thread_.joinable())
        return;
    std::unique_lock lock(mutex_);
    finishing_ = true;
    work_.notify_one();
    while (!settled_.wait_for(lock, kWaitSlice, [this] { return done_; })) {
        lock.unlock();
        waiting();
        lock.lock();
    }
    lock.unlock();
    thread_.join();
    lock.lock();
    throwIfFailed(lock);
}

void ScratchWriter::writeAll()
{
    file_.reserve(reserve_);
    std::unique_lock lock(mutex_);
    for (;;) {
        // hand() wakes this thread only from 8 / 2 = 4 queued pieces up, so three last pieces may
        // lie here until finish() sets finishing_.
        work_.wait(lock, [this] { return stopping_ || finishing_ || !queue_.empty(); });
        // finishing_ is not tested here: the queue is emptied first, whereas stopping_ leaves the
        // remaining pieces unwritten.
        if (stopping_ || queue_.empty())
            break;
        const auto [piece, length] = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            file_.write(piece, length);
        } catch (...) {
            // Held from here until done_ is set, so the caller sees the failure and the end
            // together.
            lock.lock();
            failure_ = std::current_exception();
            break;
        }
        lock.lock();
        // Only take() removes buffers from free_, so the caller can still read this one's bytes
        // until then.
        free_.push_back(piece);
        settled_.notify_one();
    }
    done_ = true;
    lock.unlock();
    settled_.notify_one();
}
