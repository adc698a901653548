/*
 * Reads the POSIX processor-time clocks of the calling thread and of the process as single
 * nanosecond counts.
 */
#include "platform/cpu/thread_clock.h"

#include <time.h>

namespace platform::cpu {

namespace {
std::int64_t read(clockid_t clock) noexcept {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) {
        return 0;
    }
    // Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace

std::int64_t threadCpuNanoseconds() noexcept { return read(CLOCK_THREAD_CPUTIME_ID); }

std::int64_t processCpuNanoseconds() noexcept { return read(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace platform::cpu
