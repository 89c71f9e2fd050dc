// ProgressBar's 64-bit range on a QProgressBar, whose range is an int.
//
// The logical position and maximum are kept here; the bar shows them on a
// scale of its own width in pixels, so one visible change is one pixel. A
// maximum of 0 shows an empty bar (never Qt's busy indicator), and a position
// past the maximum shows as the maximum.
//
// Steps come once per block or piece of a run, millions of times for a large
// digest, so step() only counts; the bar learns of them at sync(), which the
// event pump calls before it repaints the window.
// Setting the position or the maximum shows at once.
#pragma once

#include <cstdint>

class QProgressBar;

class ProgressAdaptor {
public:
    explicit ProgressAdaptor(QProgressBar& bar);

    void setMaximum(std::int64_t maximum);
    void setPosition(std::int64_t position);
    void step(std::int64_t steps = 1) { position_ += steps; }
    // Passes the position to the bar when that changes what the bar shows.
    void sync();

    std::int64_t position() const { return position_; }
    std::int64_t maximum() const { return maximum_; }
    int scale() const { return scale_; }

private:
    int shownValue() const;

    QProgressBar& bar_;
    int scale_;
    std::int64_t position_ = 0;
    std::int64_t maximum_ = 1;
};
