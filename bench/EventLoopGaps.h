// How long the window goes without its event loop during a run: each pass of
// the loop fires a zero-interval timer once, and the longest time between two
// of them (or between the click and the first, or the last and the run's end)
// is how long the window stood still.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class EventLoopGaps {
public:
    EventLoopGaps()
    {
        heartbeat_.setInterval(0);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            ++passes_;
        });
    }

    // Around one run: the click comes just after start().
    void start()
    {
        clock_.start();
        last_ = 0;
        heartbeat_.start();
    }
    void stop()
    {
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        heartbeat_.stop();
    }

    // Over every run so far.
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }
    qint64 passes() const { return passes_; }

private:
    QElapsedTimer clock_;
    QTimer heartbeat_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 passes_ = 0;
};
