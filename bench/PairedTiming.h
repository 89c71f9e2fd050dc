// What the benchmarks that time two things in turns share: the wall-clock
// time of one piece of work, and the median of the pairs' figures, which a
// stall on one side of a single pair hardly moves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

// Seconds of wall-clock time that work() takes.
template <typename F> double Timed(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median; the mean of the middle two for an even count. values is not empty.
inline double Median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// The seconds ours() and theirs() take, timed one after the other, ours first
// when oursFirst is, which then flips: over many calls each goes first half
// the time, so that what the one before leaves (caches, the clock's speed)
// favours neither.
template <typename Ours, typename Theirs>
std::pair<double, double> TimedInTurns(bool& oursFirst, Ours&& ours, Theirs&& theirs)
{
    double oursTime = 0;
    double theirTime = 0;
    if (oursFirst) {
        oursTime = Timed(ours);
        theirTime = Timed(theirs);
    } else {
        theirTime = Timed(theirs);
        oursTime = Timed(ours);
    }
    oursFirst = !oursFirst;
    return {oursTime, theirTime};
}
