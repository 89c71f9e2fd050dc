/*
 * Counts calls down to the next clock read; a look says yes only once the interval has passed
 * since the last yes or restart.
 */
#include "EventPump.h"

#include <algorithm>

EventPump::EventPump(Now now) : now_(now), last_(now()) {}

void EventPump::setPace(int callsPerLook, Clock::duration interval)
{
    callsPerLook_ = std::max(1, callsPerLook);
    interval_ = interval;
    countdown_ = callsPerLook_;
}

void EventPump::restart()
{
    last_ = now_();
    countdown_ = callsPerLook_;
}

bool EventPump::look()
{
    countdown_ = callsPerLook_;
    const Clock::time_point now = now_();
    if (now - last_ < interval_)
        return false;
    // A refused look leaves last_ alone, so short waits add up to the interval.
    last_ = now;
    return true;
}
