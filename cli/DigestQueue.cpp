#include "DigestQueue.h"

#include "TerminalOutput.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

// Whether reading the named file can keep the reader waiting for as long as
// another program pleases: standard input, a FIFO, a device. The lines known
// so far are out before such a read.
bool MayWait(const QByteArray& name)
{
    struct stat st {};
    return name == "-" || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode);
}

} // namespace

DigestQueue::DigestQueue(int jobs, Deliver deliver) : deliver_(std::move(deliver))
{
    if (jobs <= 1)
        return;
    ahead_ = static_cast<std::size_t>(jobs) * kAheadPerJob;
    // The caller's thread is one of the jobs: it digests too rather than wait
    // (see deliverDone()).
    for (int n = 1; n < jobs; ++n)
        threads_.emplace_back([this] { work(); });
}

DigestQueue::~DigestQueue()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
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

void DigestQueue::push(DigestTask task)
{
    if (threads_.empty()) {
        if (task.digest && MayWait(task.name))
            FlushOutput();
        if (task.digest)
            task.result = DigestNamedFile(task.name, ownBuffer_);
        deliver_(task);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Slot slot{std::move(task), false, 0};
    if (!slot.task.digest)
        slot.done = true;
    else if (slot.task.name == "-")
        slot.stdinTurn = ++stdinAsked_;
    slots_.push_back(std::move(slot));
    // A thread is woken for a few files at once, not for each: waking costs
    // more than digesting a small file.
    const bool wake = slots_.size() - taken_ >= kWakeFor;
    lock.unlock();
    if (wake)
        taskReady_.notify_one();
    deliverDone(slots_.size() >= ahead_);
}

void DigestQueue::drain()
{
    while (!threads_.empty()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (slots_.empty())
                return;
        }
        deliverDone(true);
    }
}

// Hands back the done tasks at the front; with wait, at least one. Meanwhile
// the caller's thread digests the files no thread has taken yet, so that the
// front's wait never depends on a thread that the system has not run.
void DigestQueue::deliverDone(bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (slots_.empty() || (!slots_.front().done && !wait))
            return;
        if (!slots_.front().done) {
            // The files that did not make a thread worth waking.
            if (taken_ + 1 < slots_.size())
                taskReady_.notify_all();
            if (digestNext(lock, ownBuffer_))
                continue;
            // Lines known so far are out before a wait that can be long.
            lock.unlock();
            FlushOutput();
            lock.lock();
            taskDone_.wait(lock, [this] { return slots_.front().done; });
        }
        DigestTask task = std::move(slots_.front().task);
        slots_.pop_front();
        // The taken slots are the first ones; a note can be handed back
        // before any thread has passed it.
        if (taken_ > 0)
            --taken_;
        lock.unlock();
        deliver_(task);
        lock.lock();
        wait = false;
    }
}

bool DigestQueue::digestNext(std::unique_lock<std::mutex>& lock, ReadBuffer& buffer)
{
    if (taken_ >= slots_.size())
        return false;
    // References into a deque outlive pushes at its back and pops of other
    // slots at its front.
    Slot& slot = slots_[taken_++];
    // More waiting: another thread takes them meanwhile.
    if (slots_.size() - taken_ >= kWakeFor)
        taskReady_.notify_one();
    if (slot.done)
        return true;
    const std::uint64_t turn = slot.stdinTurn;
    if (turn != 0)
        stdinFree_.wait(lock, [&] { return stdinServed_ + 1 == turn; });
    lock.unlock();
    // Only the caller's thread, whose buffer is its own, writes the output.
    if (&buffer == &ownBuffer_ && MayWait(slot.task.name))
        FlushOutput();
    FileDigest result = DigestNamedFile(slot.task.name, buffer);
    lock.lock();
    slot.task.result = std::move(result);
    slot.done = true;
    if (turn != 0) {
        ++stdinServed_;
        stdinFree_.notify_all();
    }
    taskDone_.notify_one();
    return true;
}

void DigestQueue::work()
{
    // A table of open files of its own: opening and closing many small files
    // at once would otherwise contend for the process's one table.
    (void)::unshare(CLONE_FILES);
    ReadBuffer buffer;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        taskReady_.wait(lock, [this] { return closing_ || taken_ < slots_.size(); });
        // Closed before everything was drained: the program is ending early.
        if (closing_)
            return;
        digestNext(lock, buffer);
    }
}
