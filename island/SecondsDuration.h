#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// A duration in seconds (a stored preference, a sneak peek's length) as a timer takes it;
// a negative one is none.
inline std::chrono::milliseconds durationFromSeconds(double s)
{
    return std::chrono::milliseconds(qRound64(std::max(0.0, s) * 1000));
}
