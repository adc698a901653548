#include "slib/local_time.h"

namespace slib {

Mutex& timeConversionMutex = *new Mutex();

std::tm toLocalTime(std::int64_t seconds) {
    std::tm result{};
    const std::time_t time = static_cast<std::time_t>(seconds);
    MutexLock lock(timeConversionMutex);
    // localtime_r need not look at TZ again; tzset makes a changed zone count.
    tzset();
    if (!localtime_r(&time, &result)) {
        result = std::tm{};
        result.tm_mday = 1;
        result.tm_year = 70;
    }
    return result;
}

}  // namespace slib
