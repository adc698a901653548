#pragma once
// The operating system's reason for the last device or file failure of the
// sound layer (a WAV file that cannot be created or written, an ALSA device
// that cannot be opened), kept beside the result codes, which say only what
// failed. Process-wide: a buffer may fail on whichever thread moves it.

#include <string>

namespace platform::dsound {

// Records errnoValue (an errno, or a negated ALSA error turned positive);
// 0 is ignored.
void noteSystemError(int errnoValue) noexcept;
// Forgets the recorded reason.
void clearSystemError() noexcept;
// The C library's text for the recorded reason ("No space left on device"),
// or empty when none was recorded.
std::string systemErrorText();

}  // namespace platform::dsound
