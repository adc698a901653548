#pragma once
// Result codes of the DirectSound-shaped device layer. Every call of the layer
// returns one of these 32-bit values, with the same numbers DirectSound gives
// them, so that code written against DirectSound's error table works unchanged.
// Negative values are failures; 0 is success.

#include <cstdint>

namespace platform::dsound {

using Result = std::int32_t;

namespace detail {
constexpr Result code(std::uint32_t bits) { return static_cast<Result>(bits); }
}  // namespace detail

inline constexpr Result kOk = 0;
// The call is not offered by this device or in this state.
inline constexpr Result kErrUnsupported = detail::code(0x80004001u);
// An unexpected failure inside the layer (a settings write that failed ...).
inline constexpr Result kErrGeneric = detail::code(0x80004005u);
// An aggregating outer object was passed; the layer has none.
inline constexpr Result kErrNoAggregation = detail::code(0x80040110u);
inline constexpr Result kErrOutOfMemory = detail::code(0x8007000Eu);
// An argument is out of range, misaligned or null.
inline constexpr Result kErrInvalidParam = detail::code(0x80070057u);
// The device is in use by another client (ALSA reported it busy).
inline constexpr Result kErrAllocated = detail::code(0x8878000Au);
// The call does not fit the object's state.
inline constexpr Result kErrInvalidCall = detail::code(0x88780032u);
// A buffer was requested before the cooperative level was set.
inline constexpr Result kErrPrioLevelNeeded = detail::code(0x88780046u);
// The wave format is not one the device plays.
inline constexpr Result kErrBadFormat = detail::code(0x88780064u);
// No such device, or the device cannot be opened.
inline constexpr Result kErrNoDriver = detail::code(0x88780078u);
// The device went away or failed while playing (unplugged card, capture file
// that can no longer be written); every later call on the buffer returns it.
inline constexpr Result kErrBufferLost = detail::code(0x88780096u);

constexpr bool failed(Result r) { return r < 0; }

// A short lower-case description of a code for messages and the probe tool
// ("invalid parameter", "no driver" ...); "result 0x........" for others.
const char* describeResult(Result r) noexcept;

}  // namespace platform::dsound
