#pragma once
// The operating system's reason for the last device or file failure of the
// sound layer (a WAV file that cannot be created or written, an ALSA device
// that cannot be opened), kept beside the result codes, which say only what
// failed. Process-wide: a buffer may fail on whichever thread moves it.

#include <string>

#include "platform/dsound/result.h"

namespace platform::dsound {

// Records errnoValue (an errno, or a negated ALSA error turned positive);
// 0 is ignored.
void noteSystemError(int errnoValue) noexcept;
// Forgets the recorded reason.
void clearSystemError() noexcept;
// The C library's text for the recorded reason ("No space left on device"),
// or empty when none was recorded.
std::string systemErrorText();
// The C library's text for errnoValue; empty for 0.
std::string systemErrorText(int errnoValue);

// Why the last failing call of this thread failed, in the user's terms
// ("device table line 2: unknown key 'chanels'", "the file '/x/y.wav' cannot
// be created (No such file or directory)"). A result code says only what
// failed; like the thread's last error beside a Win32 result, this carries
// the cause to whoever turns the code into a message. Kept per thread, with
// the code it explains, so a later failure of another kind never picks up a
// stale reason.
void noteFailureReason(Result r, std::string reason) noexcept;
// The reason noted for r on this thread, forgotten once taken; empty when the
// last noted failure had another code or none was noted.
std::string takeFailureReason(Result r);

}  // namespace platform::dsound
