// How long the window goes without its event loop during a run: each pass of
// the loop fires a zero-interval timer once, and the longest time between two
// of them (or between the click and the first, or the last and the run's end)
// is how long the window stood still.
#pragma once

#include "MainForm.h"
#include "MessageBox.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>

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

// One MD5 run of the form in MD5 mode over path (size bytes) for each
// iteration, timed from the click to the digest, with the longest gap in the
// event loop (max_gap_ms) and the loop's passes per run beside the time.
inline void MeasureDigestRunGaps(benchmark::State& state, TMainForm& form, const QString& path,
                                 std::int64_t size)
{
    EventLoopGaps gaps;
    for (auto _ : state) {
        state.PauseTiming();
        form.setFileText(path);
        form.setKeyText(QString());
        QCoreApplication::processEvents();
        const int boxes = MessageBox::shownCount();
        MessageBox::setNextAnswer();
        state.ResumeTiming();

        gaps.start();
        form.MD5Button->click();
        gaps.stop();

        if (MessageBox::shownCount() != boxes || form.KeyEdit->text().size() != 35) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the run showed no digest: ") + MessageBox::lastText()));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["max_gap_ms"] = gaps.longestMs();
    state.counters["passes_per_run"] =
        static_cast<double>(gaps.passes()) / static_cast<double>(state.iterations());
}
