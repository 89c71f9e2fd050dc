/*
 * Turns a 64-bit position and maximum into a pixel count, and touches the bar only when that count
 * changes.
 */
#include "ProgressAdaptor.h"

#include <QProgressBar>

#include <algorithm>

// The width is read once, here; at least 1, since Qt shows a 0 to 0 range as busy.
ProgressAdaptor::ProgressAdaptor(QProgressBar& bar) : bar_(bar), scale_(std::max(1, bar.width()))
{
    bar_.setRange(0, scale_);
    bar_.setValue(0);
}

void ProgressAdaptor::setMaximum(std::int64_t maximum)
{
    maximum_ = maximum;
    sync();
}

void ProgressAdaptor::setPosition(std::int64_t position)
{
    position_ = position;
    sync();
}

void ProgressAdaptor::sync()
{
    const int shown = shownValue();
    if (shown != bar_.value())
        bar_.setValue(shown);
}

int ProgressAdaptor::shownValue() const
{
    if (maximum_ <= 0 || position_ <= 0)
        return 0;
    if (position_ >= maximum_)
        return scale_;
    // 0 < position < maximum < 2^63 and scale < 2^31: the product needs 94 bits.
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(position_) * static_cast<unsigned>(scale_);
    // Rounds down, so only the maximum fills the bar: 999 of 1000 on a scale of 200 gives 199.
    return static_cast<int>(scaled / static_cast<unsigned __int128>(maximum_));
}
