#include "DigestQueue.h"

#include "Md5Lanes.h"
#include "Md5sumList.h"
#include "StandardStreams.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

// One thread's files in the lanes of its registers: each lane's file, its
// descriptor and its piece buffer.
class DigestQueue::Lanes {
public:
    Lanes() : width_(lanes_.width()) {}

    int width() const { return width_; }
    int active() const { return active_; }
    bool full() const { return active_ == width_; }

    // A free lane takes slot's file; a file that cannot be opened is done at
    // once, into done.
    void begin(Slot& slot, std::vector<std::pair<Slot*, FileDigest>>& done)
    {
        const int fd = OpenForDigest(slot.task.name);
        if (fd < 0) {
            done.emplace_back(&slot, FileDigest{{}, errno, errno == ENOENT});
            return;
        }
        int lane = 0;
        while (files_[lane].slot != nullptr)
            ++lane;
        File& file = files_[lane];
        if (!file.buffer)
            file.buffer = MakeAlignedBuffer(kLanePiece);
        File taken{&slot, fd, std::move(file.buffer)};
        taken.regular = ::fstat(fd, &taken.st) == 0 && S_ISREG(taken.st.st_mode);
        file = std::move(taken);
        ++active_;
        lanes_.start(lane);
        feed(lane);
    }

    // Compresses until a lane needs its next piece or is done; hands back the
    // files that are done.
    void run(std::vector<std::pair<Slot*, FileDigest>>& done)
    {
        lanes_.run();
        for (int lane = 0; lane < width_; ++lane) {
            File& file = files_[lane];
            if (file.slot == nullptr)
                continue;
            const MD5Lanes::Phase phase = lanes_.phase(lane);
            if (phase == MD5Lanes::Phase::Hungry) {
                feed(lane);
            } else if (phase == MD5Lanes::Phase::Done) {
                const MD5State words = lanes_.take(lane);
                FileDigest result = file.error != 0 ? FileDigest{{}, file.error, false}
                                                    : FileDigest{Md5sumDigits(words), 0, false};
                if (::close(file.fd) != 0 && result.error == 0 && errno != EINTR)
                    result = {{}, errno, false};
                done.emplace_back(file.slot, std::move(result));
                file.slot = nullptr;
                --active_;
            }
        }
    }

    // Closes what is open: the program is ending early.
    void abandon()
    {
        for (File& file : files_)
            if (file.slot != nullptr)
                ::close(file.fd);
    }

private:
    struct File {
        Slot* slot = nullptr;
        int fd = -1;
        AlignedBuffer buffer;
        struct stat st {};
        bool regular = false;
        off_t done = 0;     // bytes read
        bool ended = false; // read to its end, or failed
        int error = 0;
    };

    // Gives the lane its file's next piece, or ends its message.
    void feed(int lane)
    {
        File& file = files_[lane];
        if (file.ended) {
            lanes_.end(lane);
            return;
        }
        const ssize_t n = ReadSome(file.fd, file.buffer.get(), kLanePiece);
        if (n <= 0) {
            file.error = n < 0 ? errno : 0;
            lanes_.end(lane);
            return;
        }
        file.ended = file.regular && ReadToItsEnd(file.st, file.done, n, kLanePiece);
        file.done += n;
        lanes_.feed(lane, file.buffer.get(), static_cast<std::size_t>(n));
        if (lanes_.phase(lane) == MD5Lanes::Phase::Hungry)
            feed(lane);
    }

    MD5Lanes lanes_;
    int width_;
    int active_ = 0;
    File files_[MD5Lanes::kMaxWidth];
};

DigestQueue::DigestQueue(int jobs, Deliver deliver) : deliver_(std::move(deliver))
{
    if (jobs <= 1)
        return;
    ahead_ = static_cast<std::size_t>(jobs) * kAheadPerJob;
    for (int n = 0; n < jobs; ++n)
        threads_.emplace_back([this] { work(); });
}

DigestQueue::~DigestQueue()
{
    {
        const std::lock_guard<BriefLock> lock(mutex_);
        closing_ = true;
    }
    taskReady_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

int DigestQueue::DefaultJobs()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMostJobs);
}

namespace {

// Whether reading the named file can keep the reader waiting for as long as
// another program pleases: standard input, a FIFO, a device. The lines known
// so far are out before such a read.
bool MayWait(const std::string& name)
{
    struct stat st {};
    return name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

} // namespace

void DigestQueue::push(DigestTask task)
{
    if (threads_.empty()) {
        if (task.digest && MayWait(task.name))
            FlushOut();
        if (task.digest)
            task.result = DigestNamedFile(task.name, ownBuffer_, Reading::Alone);
        deliver_(task);
        return;
    }
    std::unique_lock<BriefLock> lock(mutex_);
    Slot slot{std::move(task), false, 0};
    if (!slot.task.digest)
        slot.done = true;
    else if (slot.task.name == "-")
        slot.stdinTurn = ++stdinAsked_;
    slots_.push_back(std::move(slot));
    // A thread is woken for a few files at once, not for each: waking costs
    // more than digesting a small file.
    const bool wake = idle_ > 0 && slots_.size() - taken_ >= kWakeFor;
    const bool full = slots_.size() >= ahead_;
    lock.unlock();
    if (wake)
        taskReady_.notify_one();
    deliverDone(full);
}

void DigestQueue::drain()
{
    while (!threads_.empty()) {
        {
            const std::lock_guard<BriefLock> lock(mutex_);
            if (slots_.empty())
                return;
        }
        deliverDone(true);
    }
}

// Hands back the done tasks at the front; with wait, at least one.
void DigestQueue::deliverDone(bool wait)
{
    std::unique_lock<BriefLock> lock(mutex_);
    for (;;) {
        if (slots_.empty() || (!slots_.front().done && !wait))
            return;
        if (!slots_.front().done) {
            // The files that did not make a thread worth waking.
            if (taken_ < slots_.size())
                taskReady_.notify_all();
            // Lines known so far are out before a wait that can be long.
            lock.unlock();
            FlushOut();
            lock.lock();
            callerWaiting_ = true;
            taskDone_.wait(lock, [this] { return slots_.front().done; });
            callerWaiting_ = false;
        }
        // Every done task at the front at once, handed on with the lock let
        // go: the threads want it far more often than the caller.
        while (!slots_.empty() && slots_.front().done) {
            delivering_.push_back(std::move(slots_.front().task));
            slots_.pop_front();
            // The taken slots are the first ones; a note can be handed back
            // before any thread has passed it.
            if (taken_ > 0)
                --taken_;
        }
        lock.unlock();
        for (const DigestTask& task : delivering_)
            deliver_(task);
        delivering_.clear();
        lock.lock();
        wait = false;
    }
}

DigestQueue::Slot* DigestQueue::take(int active)
{
    while (taken_ < slots_.size()) {
        // A thread holds no more than its share of what is left, so that a
        // few large files are spread over every thread, not put in the lanes
        // of the first.
        const std::size_t left = slots_.size() - taken_ + active_;
        const std::size_t share = (left + threads_.size() - 1) / threads_.size();
        if (active > 0 && static_cast<std::size_t>(active) >= share)
            return nullptr;
        Slot& slot = slots_[taken_++];
        if (slot.done)
            continue;
        ++active_;
        return &slot;
    }
    return nullptr;
}

void DigestQueue::finished(Slot& slot, FileDigest result)
{
    slot.task.result = std::move(result);
    slot.done = true;
    --active_;
}

void DigestQueue::digestStandardInput(std::unique_lock<BriefLock>& lock, Slot& slot, AlignedBuffer& buffer)
{
    const std::uint64_t turn = slot.stdinTurn;
    stdinFree_.wait(lock, [&] { return stdinServed_ + 1 == turn; });
    lock.unlock();
    FileDigest result = DigestNamedFile(slot.task.name, buffer);
    lock.lock();
    finished(slot, std::move(result));
    ++stdinServed_;
    stdinFree_.notify_all();
    taskDone_.notify_one();
}

void DigestQueue::work()
{
    // A table of open files of its own: opening and closing many small files
    // at once would otherwise contend for the process's one table.
    (void)::unshare(CLONE_FILES);
    Lanes lanes;
    AlignedBuffer stdinBuffer;
    std::vector<Slot*> starting;
    std::vector<std::pair<Slot*, FileDigest>> done;
    std::unique_lock<BriefLock> lock(mutex_);
    for (;;) {
        if (!done.empty()) {
            for (auto& [slot, result] : done)
                finished(*slot, std::move(result));
            done.clear();
            // Only what lets the caller hand results on is worth its wake.
            if (callerWaiting_ && slots_.front().done)
                taskDone_.notify_one();
        }
        // Closed before everything was drained: the program is ending early.
        if (closing_) {
            lanes.abandon();
            return;
        }
        while (!lanes.full() && starting.size() < static_cast<std::size_t>(lanes.width() - lanes.active())) {
            Slot* const slot = take(lanes.active() + static_cast<int>(starting.size()));
            if (slot == nullptr)
                break;
            if (slot->stdinTurn != 0)
                digestStandardInput(lock, *slot, stdinBuffer);
            else
                starting.push_back(slot);
        }
        if (lanes.active() == 0 && starting.empty()) {
            ++idle_;
            taskReady_.wait(lock, [this] { return closing_ || taken_ < slots_.size(); });
            --idle_;
            continue;
        }
        lock.unlock();
        for (Slot* slot : starting)
            lanes.begin(*slot, done);
        starting.clear();
        if (lanes.active() > 0)
            lanes.run(done);
        lock.lock();
    }
}
