#pragma once
// Failures of the DirectSound device layer, and the one checker through which
// every DirectSound result passes.

#include <cstdint>
#include <string>

#include "pipe/pipe_exception.h"
#include "platform/dsound/result.h"

namespace audiopipe::directsound {

class DirectSoundException : public PipeException {
public:
    using PipeException::PipeException;
    ~DirectSoundException() override;
};

// Windows kept its speaker setting although the change was accepted: the
// card or its driver does not offer the layout, or the user may not change
// it. Raised with one fixed text (see AdaptiveDirectSoundFramework::
// setSpeakerConfig) so callers can tell it from every other failure.
class LayoutDeniedException : public DirectSoundException {
public:
    using DirectSoundException::DirectSoundException;
    ~LayoutDeniedException() override;
};

// Returns when result is 0 (success). Any other value, success codes such as
// DS_NO_VIRTUALIZATION included, throws DirectSoundException with the fixed
// text of that code ("A DirectSound error occurred: ..."), or "Unknown error."
// for a code without one. When the device layer noted on this thread why the
// call failed, the message ends with " The cause: " + that reason + ".", so
// the log says what to mend and not only which call failed.
void checkDirectSoundResult(platform::dsound::Result result);

// message, followed by the cause the device layer noted on this thread for
// result (taken, so it is reported once), when it noted one.
std::string withFailureCause(std::string message, platform::dsound::Result result);

}  // namespace audiopipe::directsound
