#pragma once
// slib::TimeStamp: a wall-clock instant with millisecond resolution, used to
// measure intervals (the render thread's restart interval, for one).

#include <cstdint>

namespace slib {

struct TimeStamp {
    std::int64_t seconds = 0;       // since 1970-01-01 UTC
    std::int32_t microseconds = 0;  // a multiple of 1000, below 1000000

    // The current time, truncated to whole milliseconds.
    static TimeStamp now();

    // Seconds from this time stamp to `later` (negative when later is earlier).
    double secondsUntil(const TimeStamp& later) const noexcept;
};

}  // namespace slib
