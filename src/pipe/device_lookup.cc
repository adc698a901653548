/*
 * Finds a device by linear search, first for the framework and then among its devices, with an
 * empty pointer as the answer when nothing matches.
 */
#include "pipe/device_lookup.h"

namespace audiopipe {

DevicePtr findDevice(Framework& framework, const std::string& deviceId) {
    const std::int32_t count = framework.getDeviceCount();
    for (std::int32_t i = 0; i < count; ++i) {
        DevicePtr device = framework.getDevice(i);
        // An empty device pointer is skipped, so the devices after it are still searched.
        if (device && device->getIdentifier() == deviceId)
            return device;
    }
    return DevicePtr();
}

DevicePtr findFrameworkDevice(const std::vector<FrameworkPtr>& frameworks,
                              const std::string& frameworkId, const std::string& deviceId) {
    for (const FrameworkPtr& framework : frameworks) {
        if (framework && framework->getIdentifier() == frameworkId)
            return findDevice(*framework, deviceId);
    }
    return DevicePtr();
}

}  // namespace audiopipe
