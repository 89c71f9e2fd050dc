// How often a run's event pump really processes window events.
//
// A run pumps once per byte, half a million times for a full-size RC4 file, so
// asking must cost next to nothing: the clock is read only every so many calls,
// and events are due only when several milliseconds have passed since they were
// last processed. That keeps a run about as fast as its work while the window
// still repaints and answers the pointer smoothly.
#pragma once

#include <chrono>

class EventPump {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    static constexpr int kCallsPerLook = 128;
    static constexpr std::chrono::milliseconds kInterval{5};

    explicit EventPump(Now now = &Clock::now);

    // True when the caller should process events now.
    bool due()
    {
        if (--countdown_ > 0)
            return false;
        return look();
    }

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
