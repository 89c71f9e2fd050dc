// How often a run's event pump really processes window events.
//
// A run pumps after every piece of its work: every 64-byte block of a digest,
// four million times for 256 MiB, and every few kilobytes of a cipher run. So
// asking must cost next to nothing beside that work: the clock is read only
// every so many calls, and events are due only when several milliseconds have
// passed since they were last processed. That keeps a run about as fast as its
// work while the window still repaints and answers the pointer smoothly.
#pragma once

#include <chrono>

class EventPump {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // A clock read costs about as much as a fifth of a digest block; once in
    // 16 calls it is lost in the work, and even the largest pieces (a quarter
    // of a megabyte staged for a digest) still get a look every millisecond or two.
    static constexpr int kCallsPerLook = 16;
    static constexpr std::chrono::milliseconds kInterval{5};

    explicit EventPump(Now now = &Clock::now);

    // True when the caller should process events now.
    bool due()
    {
        if (--countdown_ > 0)
            return false;
        return look();
    }

    // The same for a caller that waits rather than works, whose calls are
    // seldom: the clock is read at every one.
    bool dueNow() { return look(); }

    // The event loop has just processed events (it delivered the click that
    // starts a run): the interval counts from now.
    void restart();

    // Tests make short runs pump: every call may look, with any interval.
    void setPace(int callsPerLook, Clock::duration interval);

private:
    bool look();

    Now now_;
    int callsPerLook_ = kCallsPerLook;
    Clock::duration interval_ = kInterval;
    int countdown_ = kCallsPerLook;
    Clock::time_point last_;
};
