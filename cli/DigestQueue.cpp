#include "DigestQueue.h"

#include "TerminalOutput.h"

#include <sched.h>

#include <algorithm>
#include <utility>

DigestQueue::DigestQueue(int jobs, Deliver deliver, bool readAhead)
    : deliver_(std::move(deliver)), readAhead_(readAhead && jobs <= 1)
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
        if (task.digest)
            task.result = DigestNamedFile(task.name, ownBuffer_, readAhead_);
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
    lock.unlock();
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

// Hands back the done tasks at the front; with wait, at least one, waiting for
// it if need be.
void DigestQueue::deliverDone(bool wait)
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slots_.empty() || (!slots_.front().done && !wait))
            return;
        if (!slots_.front().done) {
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
        wait = false;
    }
}

void DigestQueue::work()
{
    std::vector<std::uint8_t> buffer;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        taskReady_.wait(lock, [this] { return closing_ || taken_ < slots_.size(); });
        // Closed before everything was drained: the program is ending early.
        if (closing_)
            return;
        // References into a deque outlive pushes at its back and pops of
        // other slots at its front.
        Slot& slot = slots_[taken_++];
        if (slot.done)
            continue;
        const std::uint64_t turn = slot.stdinTurn;
        if (turn != 0)
            stdinFree_.wait(lock, [&] { return stdinServed_ + 1 == turn; });
        lock.unlock();
        FileDigest result = DigestNamedFile(slot.task.name, buffer);
        lock.lock();
        slot.task.result = std::move(result);
        slot.done = true;
        if (turn != 0) {
            ++stdinServed_;
            stdinFree_.notify_all();
        }
        taskDone_.notify_one();
    }
}
