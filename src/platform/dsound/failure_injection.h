#pragma once
// Failure injection: makes a chosen call of the device layer return a chosen
// result code, so that callers can test each of their error paths. Injection
// is process-wide and thread-safe; an injected call returns the code without
// doing anything else (not even for a success code such as 1).

#include <cstdint>

#include "platform/dsound/result.h"

namespace platform::dsound {

enum class Call : int {
    Enumerate,
    CreateDevice,
    SetCooperativeLevel,
    GetCaps,
    GetSpeakerConfig,
    SetSpeakerConfig,
    CreateSoundBuffer,
    GetCurrentPosition,
    Lock,
    Unlock,
    Play,
    Stop,
    Count_
};

// "Lock", "GetCurrentPosition" ...; nullptr for Count_.
const char* callName(Call call) noexcept;

// From now on, counting calls of `call` from 1: the nth call returns `code`;
// when `repeat` is true every later call does too, else only the nth. A new
// injection for the same call replaces the old one and restarts the count.
void injectFailure(Call call, Result code, std::uint32_t nth = 1, bool repeat = false);

// Removes every injection.
void clearInjectedFailures() noexcept;

// Counts one call of `call` and returns the code injected for it, or kOk.
// Used by the layer at the entry of each call.
Result takeInjectedResult(Call call) noexcept;

}  // namespace platform::dsound
