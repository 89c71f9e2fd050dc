#include "ScratchStaging.h"

#include "ChosenFile.h"
#include "Md5Padding.h"
#include "ScratchFile.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// Short enough that the caller's pump, which looks at the clock once in a
// number of calls, still lets the window's events through every few
// milliseconds while a slow disk holds the staging up.
constexpr std::chrono::milliseconds kWaitSlice{1};

// The staging thread, held up by the digest, is woken once this many buffers
// are free again rather than for every one: a wake-up per piece costs the
// digest's thread a system call each time.
constexpr std::size_t kFreedPerWakeUp = 16;
static_assert(kFreedPerWakeUp < ScratchStaging::kPiecesAhead);

constexpr std::align_val_t kBufferAlignment{4096};

} // namespace

ScratchStaging::ScratchStaging(ChosenFile& chosen, ScratchFile& scratch, std::size_t pieceSize,
                               bool ownThread, std::uint64_t reserve, Staged staged)
    : chosen_(chosen), scratch_(scratch), pieceSize_(pieceSize), reserve_(reserve), staged_(std::move(staged))
{
    // Every buffer starts on a 64-byte line (the first on a page), and every
    // read into one where the read before it ended, which a regular file
    // leaves on a line too but at its end (where the read that finds the end
    // moves nothing).
    assert(pieceSize % 64 == 0);
    const std::size_t pieces = !ownThread ? 1 : scratch.inMemory() ? kPiecesAheadInMemory : kPiecesAhead;
    const std::size_t bytes = pieces * pieceSize;
    buffers_.reset(static_cast<std::uint8_t*>(::operator new[](bytes, kBufferAlignment)));
    for (std::size_t i = pieces; i-- > 0;)
        free_.push_back(buffers_.get() + i * pieceSize);
    if (ownThread)
        thread_ = std::thread([this] { stageAll(); });
    else
        scratch_.reserve(reserve_);
}

void ScratchStaging::AlignedDelete::operator()(std::uint8_t* p) const
{
    ::operator delete[](p, kBufferAlignment);
}

ScratchStaging::~ScratchStaging()
{
    stop();
}

void ScratchStaging::stop()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    toStager_.notify_one();
    thread_.join();
}

void ScratchStaging::start()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    toStager_.notify_one();
}

void ScratchStaging::throwIfFailed(std::unique_lock<std::mutex>& lock)
{
    if (!failure_)
        return;
    const std::exception_ptr failure = failure_;
    lock.unlock();
    std::rethrow_exception(failure);
}

template <typename Ready>
void ScratchStaging::waitFor(std::unique_lock<std::mutex>& lock, const Waiting& waiting, Ready ready)
{
    while (!toCaller_.wait_for(lock, kWaitSlice, ready)) {
        lock.unlock();
        waiting();
        lock.lock();
    }
}

ScratchStaging::Piece ScratchStaging::stageOne(std::uint8_t* buffer)
{
    if (!fileEnded_) {
        // Read until the piece is full or the file ends, so that only the last
        // piece ends inside a block. The file is read to its end, and the
        // length field counts the bytes read.
        std::size_t got = 0;
        while (got < pieceSize_) {
            const std::size_t n = chosen_.read(buffer + got, pieceSize_ - got);
            if (n == 0)
                break;
            got += n;
        }
        scratch_.write(buffer, got);
        read_ += got;
        if (got < pieceSize_) {
            fileEnded_ = true;
            chosen_.close();
        }
        return {buffer, got, false};
    }
    const MD5Padding padding = MD5PaddingFor(read_);
    std::memcpy(buffer, padding.bytes.data(), padding.length);
    scratch_.write(buffer, padding.length);
    scratch_.finishWriting();
    paddingStaged_ = true;
    return {buffer, padding.length, true};
}

ScratchStaging::Piece ScratchStaging::next(const Waiting& waiting)
{
    if (!thread_.joinable())
        return stageOne(buffers_.get());
    std::unique_lock lock(mutex_);
    if (inHand_ != nullptr) {
        free_.push_back(inHand_);
        inHand_ = nullptr;
        if (free_.size() >= kFreedPerWakeUp)
            toStager_.notify_one();
    }
    waitFor(lock, waiting, [this] { return !ready_.empty() || failure_ || done_; });
    throwIfFailed(lock);
    const Piece piece = ready_.front();
    ready_.pop_front();
    inHand_ = const_cast<std::uint8_t*>(piece.bytes);
    return piece;
}

void ScratchStaging::stageAll()
{
    try {
        scratch_.reserve(reserve_);
        std::unique_lock lock(mutex_);
        toStager_.wait(lock, [this] { return started_ || stopping_; });
        while (!stopping_ && !paddingStaged_) {
            // Held up by the digest: woken once enough buffers are free.
            if (free_.empty())
                toStager_.wait(lock, [this] { return stopping_ || free_.size() >= kFreedPerWakeUp; });
            if (stopping_)
                break;
            std::uint8_t* const buffer = free_.back();
            free_.pop_back();
            lock.unlock();
            const Piece piece = stageOne(buffer);
            lock.lock();
            ready_.push_back(piece);
            toCaller_.notify_one();
        }
        lock.unlock();
        // The file is whole and closed: removed here, while the digest still
        // works through the pieces ahead, unless the caller looks at it first.
        if (paddingStaged_ && !staged_)
            scratch_.remove();
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    toCaller_.notify_one();
}

void ScratchStaging::finish(const Waiting& waiting)
{
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        waitFor(lock, waiting, [this] { return done_; });
        lock.unlock();
        thread_.join();
        lock.lock();
        throwIfFailed(lock);
        if (!staged_)
            return;
    }
    if (staged_)
        staged_();
    scratch_.remove();
}
