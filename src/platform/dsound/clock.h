#pragma once
// The clocks that pace the timer-driven devices, and the wait through which a
// writer gives the device time to play.
//
// Real time is the monotonic clock. Virtual time is a process-wide counter
// that moves only when a writer calls waitMilliseconds() while a buffer on the
// virtual clock exists: rendering on it is deterministic and runs as fast as
// the CPU allows. Both are in nanoseconds from an arbitrary origin.

#include <cstdint>

namespace platform::dsound {

enum class ClockKind { Real, Virtual };

// Monotonic real time, nanoseconds.
std::int64_t monotonicNanoseconds() noexcept;

// Virtual time, nanoseconds; starts at 0 and never goes back.
std::int64_t virtualNanoseconds() noexcept;

// Now on the given clock, nanoseconds.
std::int64_t clockNanoseconds(ClockKind clock) noexcept;

// Whole frames at rate frames per second in ns nanoseconds, rounded down;
// 0 for ns <= 0. Exact for any ns and rate (128-bit product).
std::uint64_t framesInNanoseconds(std::int64_t ns, std::uint32_t rate) noexcept;

// The writer's wait (what Sleep is to a DirectSound writer); any thread.
// While a buffer on the virtual clock exists, advances virtual time by ms
// milliseconds and returns at once, unless a buffer paced by real time is
// playing too, in which case it also sleeps; otherwise it sleeps ms
// milliseconds. ms = 0 yields the processor.
void waitMilliseconds(std::uint32_t ms) noexcept;

// Bookkeeping of the buffers that use each clock (called by the layer when a
// buffer is created and released, or starts and stops playing in real time).
void addVirtualClockUser(int delta) noexcept;
void addRealTimePlayer(int delta) noexcept;

}  // namespace platform::dsound
