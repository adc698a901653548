#pragma once
// The framework factory: creates every output framework this platform offers.

#include <vector>

#include "pipe/framework.h"
#include "slib/log.h"

namespace audiopipe {

// Appends a new DirectSound framework (which keeps log) to frameworks. When it
// cannot be created, logs the error line "Failed to initialise the
// AdaptiveDirectSound framework: <reason>" and appends nothing.
void registerFrameworks(slib::Log* log, std::vector<FrameworkPtr>& frameworks);

}  // namespace audiopipe
