#include "quorl/undefined_audio_backoff.h"

#include <algorithm>

namespace quorl {

bool UndefinedAudioBackoff::restartFor(Clock::time_point now) noexcept {
    if (!restarted) {
        restarted = true;
        lastRestart = now;
        return true;
    }
    if (now - lastRestart < currentHold) {
        recurred = true;
        return false;
    }
    // The hold is over: a fault that kept recurring waits twice as long after
    // this restart; one that stayed away for the whole hold starts afresh.
    currentHold = recurred ? std::min(currentHold * 2, kLongestHold) : kFirstHold;
    recurred = false;
    lastRestart = now;
    return true;
}

}  // namespace quorl
