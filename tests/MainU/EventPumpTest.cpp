// The event pump's pace: the clock is read only every so many calls, and events
// are due only once the interval has passed since they were last due.
#include "EventPump.h"

#include <QTest>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

EventPump::Clock::time_point fakeNow;
int clockReads = 0;

EventPump::Clock::time_point FakeClock()
{
    ++clockReads;
    return fakeNow;
}

// How many of the next calls are due, and on which call the first one was.
struct Dues {
    int count = 0;
    int first = -1;
};

Dues CallTimes(EventPump& pump, int calls)
{
    Dues dues;
    for (int i = 1; i <= calls; ++i) {
        if (pump.due()) {
            if (dues.first < 0)
                dues.first = i;
            ++dues.count;
        }
    }
    return dues;
}

} // namespace

class EventPumpTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        fakeNow = EventPump::Clock::time_point{} + 1h;
        clockReads = 0;
    }

    void reads_the_clock_only_every_so_many_calls()
    {
        EventPump pump(&FakeClock);
        clockReads = 0;
        fakeNow += 1s;
        const Dues dues = CallTimes(pump, EventPump::kCallsPerLook * 10);
        QCOMPARE(clockReads, 10);
        // Due at the first look, then not again: no time passed after it.
        QCOMPARE(dues.first, EventPump::kCallsPerLook);
        QCOMPARE(dues.count, 1);
    }

    void is_due_only_after_the_interval()
    {
        EventPump pump(&FakeClock);
        fakeNow += EventPump::kInterval - 1ns;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 0);
        fakeNow += 1ns;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 1);
        // The interval counts from the last time events were due.
        fakeNow += std::chrono::nanoseconds(EventPump::kInterval) / 2;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 0);
        fakeNow += std::chrono::nanoseconds(EventPump::kInterval) / 2;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 1);
    }

    void a_long_quiet_spell_gives_one_pump_not_many()
    {
        EventPump pump(&FakeClock);
        fakeNow += 10s;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook * 100).count, 1);
    }

    void a_restart_counts_the_interval_from_then()
    {
        // The event loop has just delivered the click that starts a run: a
        // short run need not stop to repaint at once.
        EventPump pump(&FakeClock);
        fakeNow += 10s;
        pump.restart();
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook * 3).count, 0);
        fakeNow += EventPump::kInterval;
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 1);
    }

    // A digest waiting for its staging on a disk that stalls calls once a
    // millisecond (its wait slice): each call then looks at the clock, and the
    // window gets its events at the pump's interval, not once in so many slices.
    void a_waiting_caller_gets_events_at_the_interval()
    {
        EventPump pump(&FakeClock);
        EventPump::Clock::time_point last = fakeNow;
        EventPump::Clock::duration longest{};
        for (int slice = 0; slice < 1000; ++slice) {
            fakeNow += 1ms;
            if (!pump.dueNow())
                continue;
            longest = std::max(longest, fakeNow - last);
            last = fakeNow;
        }
        QCOMPARE(longest, EventPump::Clock::duration(EventPump::kInterval));
    }

    void tests_can_make_every_call_due()
    {
        EventPump pump(&FakeClock);
        pump.setPace(1, 0ns);
        QCOMPARE(CallTimes(pump, 50).count, 50);
    }

    void the_real_clock_makes_it_due_after_the_interval()
    {
        EventPump pump;
        QTest::qSleep(int(std::chrono::milliseconds(EventPump::kInterval).count()) + 1);
        QCOMPARE(CallTimes(pump, EventPump::kCallsPerLook).count, 1);
    }

    // The pump's pace in the figures a person notices, whatever its constants:
    // the work of a digest played against the fake clock, a call after every
    // 64-byte block and a piece of 256 KiB read before every 4096 blocks.
    // The window must get its events at least every 50 ms even when the piece
    // comes from slow storage (10 MB/s: 26 ms a piece), every 20 ms from a
    // fast disk, and not more often than every 2 ms, which would cost the
    // digest its speed. A pump that looks once a second fails here.
    void gives_the_window_its_events_every_few_milliseconds_of_a_digest_data()
    {
        QTest::addColumn<std::chrono::nanoseconds>("perPiece");
        QTest::addColumn<std::chrono::nanoseconds>("longestAllowed");
        QTest::newRow("fast disk") << std::chrono::nanoseconds(50us) << std::chrono::nanoseconds(20ms);
        QTest::newRow("slow storage, 10 MB/s")
            << std::chrono::nanoseconds(26214us) << std::chrono::nanoseconds(50ms);
    }
    void gives_the_window_its_events_every_few_milliseconds_of_a_digest()
    {
        QFETCH(std::chrono::nanoseconds, perPiece);
        QFETCH(std::chrono::nanoseconds, longestAllowed);
        constexpr std::chrono::nanoseconds perBlock = 200ns;
        constexpr int kBlocksPerPiece = 256 * 1024 / 64;

        EventPump pump(&FakeClock);
        const EventPump::Clock::time_point end = fakeNow + 2s;
        EventPump::Clock::time_point last = fakeNow; // the click
        EventPump::Clock::duration longest{};
        EventPump::Clock::duration shortest = EventPump::Clock::duration::max();
        for (int block = 0; fakeNow < end; ++block) {
            if (block % kBlocksPerPiece == 0)
                fakeNow += perPiece;
            fakeNow += perBlock;
            if (!pump.due())
                continue;
            longest = std::max(longest, fakeNow - last);
            shortest = std::min(shortest, fakeNow - last);
            last = fakeNow;
        }
        longest = std::max(longest, fakeNow - last);

        QVERIFY2(longest <= longestAllowed,
                 qPrintable(QStringLiteral("the window waited %1 ms")
                                .arg(std::chrono::duration<double, std::milli>(longest).count())));
        QVERIFY2(shortest >= 2ms,
                 qPrintable(QStringLiteral("events were due again after %1 ms")
                                .arg(std::chrono::duration<double, std::milli>(shortest).count())));
    }
};

QTEST_GUILESS_MAIN(EventPumpTest)
#include "EventPumpTest.moc"
