/*
 * Builds the DirectSound framework and appends it to the caller's list, turning a standard
 * exception on the way into a log line so that the caller carries on without it.
 */
#include "pipe/register_frameworks.h"

#include <exception>
#include <string>

#include "pipe/directsound/adaptive_direct_sound_framework.h"

namespace audiopipe {

void registerFrameworks(slib::Log* log, std::vector<FrameworkPtr>& frameworks) {
    try {
        FrameworkPtr framework(new directsound::AdaptiveDirectSoundFramework(log));
        frameworks.push_back(framework);
    } catch (const std::exception& e) {
        if (log)
            log->log(
                std::string("Failed to initialise the AdaptiveDirectSound framework: ") + e.what(),
                true);
    }
}

}  // namespace audiopipe
