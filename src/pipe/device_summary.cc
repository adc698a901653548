/*
 * Builds the identity of a device or pipe and resolves channel names to positions. The constructor
 * derives the identifier once, from name and index. Both find methods pass findChannel a count and
 * a pointer to a virtual name getter, so the names searched are those the derived class reports.
 */
#include "pipe/device_summary.h"

#include "slib/exceptions.h"

namespace audiopipe {

namespace {

std::int32_t findChannel(DeviceSummary& device, const std::string& wanted, std::int32_t count,
                         std::string (DeviceSummary::*nameOf)(std::int32_t), const char* kind) {
    for (std::int32_t i = 0; i < count; ++i) {
        if ((device.*nameOf)(i) == wanted)
            return i;
    }
    // Reached only when no name matched. The names are fetched again for the message: channels
    // Left and Right end it with "Options: 'Left', 'Right'".
    std::string options;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0)
            options += ",";
        options += " '" + (device.*nameOf)(i) + "'";
    }
    throw slib::BadParameterException(std::string("Unknown ") + kind + " channel name '" + wanted +
                                      "' in device '" + device.getIdentifier() +
                                      "'. Options:" + options);
}

}  // namespace

std::string asciiLettersAndDigits(const std::string& text) {
    std::string kept;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            kept += c;
    }
    return kept;
}

std::string makeDeviceIdentifier(const std::string& name, std::int32_t index) {
    std::string id = asciiLettersAndDigits(name);
    // "HD-1" keeps only HD1, so at index 0 it becomes DeviceNU1, while "USB 2" stays USB2.
    // Widening index before adding 1 keeps the largest value from overflowing.
    if (id.size() < 4)
        id = "DeviceNU" + std::to_string(std::int64_t{index} + 1);
    return id;
}

// In the initialisers, name and index mean the parameters, so the identifier does not depend on
// member order.
DeviceSummary::DeviceSummary(const std::string& name, std::int32_t index)
    : name(name), identifier(makeDeviceIdentifier(name, index)), index(index) {}

DeviceSummary::~DeviceSummary() = default;

std::string DeviceSummary::getReservedText(std::int32_t) { return std::string(); }
std::string DeviceSummary::getSecondReservedText(std::int32_t) { return std::string(); }

std::int32_t DeviceSummary::findPlaybackChannel(const std::string& name) {
    return findChannel(*this, name, getPlaybackChannelCount(),
                       &DeviceSummary::getPlaybackChannelName, "playback");
}

std::int32_t DeviceSummary::findRecordingChannel(const std::string& name) {
    return findChannel(*this, name, getRecordingChannelCount(),
                       &DeviceSummary::getRecordingChannelName, "recording");
}

}  // namespace audiopipe
