#pragma once
// A framework: one sound system of the operating system, which enumerates its
// output devices.

#include <cstdint>
#include <string>

#include "pipe/device.h"
#include "slib/smart_ptr.h"

namespace audiopipe {

using DevicePtr = slib::SmartPtr<Device, slib::ThreadsafeCounter>;

class Framework {
public:
    Framework() = default;
    virtual ~Framework();

    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    virtual bool getReservedFlag() = 0;
    // The ASCII letters and digits of getName(), in order (may be empty).
    virtual std::string getIdentifier();
    virtual std::string getName() = 0;
    // Number of devices; the first call may enumerate them.
    virtual std::int32_t getDeviceCount() = 0;
    // Device i, from 0 to getDeviceCount() - 1, shared with the framework.
    virtual DevicePtr getDevice(std::int32_t i) = 0;
};

using FrameworkPtr = slib::SmartPtr<Framework, slib::ThreadsafeCounter>;

}  // namespace audiopipe
