// A lock held only for a few instructions at a time by many threads: a
// thread that finds it taken spins a little before it sleeps. Measured with
// std::mutex on a virtual machine, the threads that digest many small files
// spent more time being put to sleep on the queue's lock and woken again than
// digesting; the holder is always about to let go. (The classic futex lock:
// 0 free, 1 taken, 2 taken with a thread asleep on it.)
#pragma once

#include <atomic>

class BriefLock {
public:
    void lock()
    {
        for (int spin = 0; spin < kSpins; ++spin) {
            int expected = 0;
            if (state_.compare_exchange_weak(expected, 1, std::memory_order_acquire))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        while (state_.exchange(2, std::memory_order_acquire) != 0)
            state_.wait(2, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

private:
    static constexpr int kSpins = 200;
    std::atomic<int> state_{0};
};
