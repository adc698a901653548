#pragma once
// Finding an output device by the identifiers a stored layout carries: the
// framework's identifier ("DirectSound") and the device's.

#include <string>
#include <vector>

#include "pipe/framework.h"

namespace audiopipe {

// The first device of the framework whose identifier equals deviceId (exact,
// case-sensitive), or an empty pointer. Counts the devices first, which
// enumerates them when the framework has not yet. The framework's failures
// pass through.
DevicePtr findDevice(Framework& framework, const std::string& deviceId);

// findDevice on the first framework of the list whose identifier equals
// frameworkId; later frameworks are never searched, even when that one lacks
// the device. Empty when no framework has that identifier. Null entries are
// skipped.
DevicePtr findFrameworkDevice(const std::vector<FrameworkPtr>& frameworks,
                              const std::string& frameworkId, const std::string& deviceId);

}  // namespace audiopipe
