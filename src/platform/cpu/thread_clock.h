#pragma once
// Processor time of the calling thread, what GetThreadTimes reports on
// Windows.

#include <cstdint>

namespace platform::cpu {

// Nanoseconds of processor time the calling thread has used so far (user and
// system time together); 0 when the system cannot tell.
std::int64_t threadCpuNanoseconds() noexcept;

// Nanoseconds of processor time all threads of the process have used so far.
std::int64_t processCpuNanoseconds() noexcept;

}  // namespace platform::cpu
