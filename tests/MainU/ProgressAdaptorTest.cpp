// ProgressBar's 64-bit range on Qt's int range: what the bar shows, and that
// it repaints only when that changes.
#include "ProgressAdaptor.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>

namespace {

// Counts the bar's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only paints are counted; other events pass through unnoticed.
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the bar, so that it still paints itself.
        return false;
    }
};

} // namespace

// Each test function, and each row of a data table, gets a new 275 pixel wide bar and an adaptor
// over it from init(), and cleanup() takes both down again. The tests drive only the adaptor and
// read the result from the bar, so every expected value is a whole number of 275ths.
class ProgressAdaptorTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        bar = std::make_unique<QProgressBar>();
        bar->setTextVisible(false);
        // The width fixes the expected scale: a bar of another width would need other numbers in
        // all the tests below.
        bar->resize(275, 17);
        adaptor = std::make_unique<ProgressAdaptor>(*bar);
    }
    void cleanup()
    {
        // The adaptor was made from a reference to the bar, so it goes first and never outlives
        // what it refers to.
        adaptor.reset();
        bar.reset();
    }

    void shows_the_position_as_a_share_of_the_width_data()
    {
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("shown"); // in 1/275
        QTest::newRow("start") << qint64(1) << qint64(0) << 0;
        // 500 * 275 / 1000 is 137.5, and the share is rounded down.
        QTest::newRow("half") << qint64(1000) << qint64(500) << 137;
        QTest::newRow("at the maximum") << qint64(524288) << qint64(524288) << 275;
        QTest::newRow("past the maximum") << qint64(10) << qint64(12) << 275;
        QTest::newRow("maximum 0") << qint64(0) << qint64(0) << 0;
        // With a maximum of 0 the bar stays empty, even though the position is past the maximum,
        // which otherwise shows as full.
        QTest::newRow("maximum 0, stepped past") << qint64(0) << qint64(2) << 0;
        QTest::newRow("above 32 bits") << qint64(6'000'000'000) << qint64(3'000'000'000) << 137;
        // The exact share is a hair under 275, so it must round down to 274. Multiplying the
        // position by 275 in 64 bits would overflow, and a double would round the share up to a
        // full bar.
        QTest::newRow("near 2^63") << qint64(INT64_MAX) << qint64(INT64_MAX - 1) << 274;
        QTest::newRow("negative position") << qint64(100) << qint64(-5) << 0;
    }
    void shows_the_position_as_a_share_of_the_width()
    {
        QFETCH(qint64, maximum);
        QFETCH(qint64, position);
        QFETCH(int, shown);
        adaptor->setMaximum(maximum);
        adaptor->setPosition(position);
        QCOMPARE(adaptor->scale(), 275);
        QCOMPARE(bar->value(), shown);
        // Only what is shown is clamped. The adaptor gives back the position it was told, such as
        // 12 of 10 or -5 of 100.
        QCOMPARE(adaptor->position(), position);
        QCOMPARE(adaptor->maximum(), maximum);
        // Never Qt's busy indicator, which a range of 0..0 would be.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 275);
    }

    void steps_show_at_the_next_sync()
    {
        adaptor->setMaximum(100);
        for (int i = 0; i < 10; ++i)
            adaptor->step();
        adaptor->step(40); // a piece of a run at once
        QCOMPARE(adaptor->position(), 50);
        // Steps only count; the bar keeps its old value until sync() carries 50 of 100 over to it,
        // as 137.
        QCOMPARE(bar->value(), 0);
        adaptor->sync();
        QCOMPARE(bar->value(), 137);
    }

    void a_step_past_the_maximum_stays_at_the_maximum()
    {
        // An MD5 run steps once or twice past its maximum.
        adaptor->setMaximum(1);
        // The first pass reaches 1 of 1, and the next two go to 2 and 3 with the bar still full.
        for (int i = 0; i < 3; ++i) {
            adaptor->step();
            adaptor->sync();
            QCOMPARE(bar->value(), 275);
        }
        QCOMPARE(adaptor->position(), 3);
        // setPosition() needs no sync() to show, and it can take the bar back.
        adaptor->setPosition(0);
        QCOMPARE(bar->value(), 0);
    }

    void repaints_only_when_what_it_shows_changes()
    {
        bar->show();
        // A window that is not exposed gets no paint events, which would make the count below
        // meaningless. The events pumped next use up the first paints before the counter is there.
        QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
        QCoreApplication::processEvents();
        PaintCounter counter;
        bar->installEventFilter(&counter);
        QSignalSpy changes(bar.get(), &QProgressBar::valueChanged);

        // Half a million steps, each synced as if the window were pumped after
        // it: far worse for the bar than any run.
        const std::int64_t size = 524288;
        adaptor->setPosition(0);
        adaptor->setMaximum(size);
        for (std::int64_t n = 0; n < size; ++n) {
            adaptor->step();
            adaptor->sync();
            // Events are pumped 128 times in all, about two changes of value apart, so Qt can
            // merge paints that fall between.
            if (n % 4096 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 275);
        // One signal for each value from 1 to 275, out of 524288 steps.
        QCOMPARE(changes.count(), 275);
        // At most one paint for each change, with two to spare for paints the window system asks
        // for.
        QVERIFY2(counter.paints <= 275 + 2, qPrintable(QString::number(counter.paints)));
        bar->removeEventFilter(&counter);
    }

private:
    std::unique_ptr<QProgressBar> bar;
    std::unique_ptr<ProgressAdaptor> adaptor;
};

QTEST_MAIN(ProgressAdaptorTest)
#include "ProgressAdaptorTest.moc"
