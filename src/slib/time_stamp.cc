/*
 * Reads the system clock as whole seconds plus a remainder in whole milliseconds, and subtracts
 * two such stamps to give seconds.
 */
#include "slib/time_stamp.h"

#include <chrono>

namespace slib {

TimeStamp TimeStamp::now() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    std::int64_t ms = sinceEpoch.count();
    std::int64_t secs = ms / 1000;
    std::int64_t rest = ms % 1000;
    // For ms = -1500 the division gives secs -1 and rest -500, corrected here to -2 and 500.
    if (rest < 0) {  // instants before 1970 keep a positive millisecond part
        rest += 1000;
        secs -= 1;
    }
    TimeStamp stamp;
    stamp.seconds = secs;
    stamp.microseconds = static_cast<std::int32_t>(rest * 1000);
    return stamp;
}

double TimeStamp::secondsUntil(const TimeStamp& later) const noexcept {
    return static_cast<double>(later.seconds - seconds) +
           0.000001 * static_cast<double>(later.microseconds - microseconds);
}

}  // namespace slib
