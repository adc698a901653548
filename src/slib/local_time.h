#pragma once
// Conversion of the clock to local calendar time. The C library's conversion
// reads the time-zone settings of the process; every conversion takes
// timeConversionMutex so that it never runs beside another one.

#include <cstdint>
#include <ctime>

#include "slib/mutex.h"

namespace slib {

// Taken alone (nothing else is held or taken while it is held), around every
// conversion to local time. Never destroyed.
extern Mutex& timeConversionMutex;

// seconds since 1970-01-01 UTC as local calendar time, with the time zone as
// the TZ variable sets it now. A time the C library cannot convert gives the
// calendar time of 1970-01-01 00:00:00.
std::tm toLocalTime(std::int64_t seconds);

}  // namespace slib
