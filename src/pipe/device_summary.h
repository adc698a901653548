#pragma once
// The description every device and every pipe gives of itself: its name as the
// sound system reports it, a stable identifier derived from that name, its
// position in the framework's enumeration, and its channels.
//
// Threads: the three fields never change after construction; the virtual
// operations say what they need.

#include <cstdint>
#include <string>

#include "slib/standard_format.h"

namespace audiopipe {

// The ASCII letters and digits of text, in order, every other byte dropped;
// classic-locale letters and digits only, whatever locale the host program
// set.
std::string asciiLettersAndDigits(const std::string& text);

// The identifier of a device: asciiLettersAndDigits(name); when fewer than four remain, "DeviceNU" followed
// by index + 1 in decimal. Two devices with the same name get the same
// identifier.
std::string makeDeviceIdentifier(const std::string& name, std::int32_t index);

class DeviceSummary {
public:
    // index: the position in the framework's enumeration, from 0.
    DeviceSummary(const std::string& name, std::int32_t index);
    virtual ~DeviceSummary();

    DeviceSummary(const DeviceSummary&) = delete;
    DeviceSummary& operator=(const DeviceSummary&) = delete;

    virtual bool isEmulated() = 0;
    virtual std::int32_t getPlaybackChannelCount() = 0;
    // i from 0 to getPlaybackChannelCount() - 1.
    virtual std::string getPlaybackChannelName(std::int32_t i) = 0;
    virtual slib::StandardFormat getStandardFormat() = 0;
    virtual std::int32_t getRecordingChannelCount() = 0;
    virtual std::string getRecordingChannelName(std::int32_t i) = 0;
    // Reserved descriptions; every class here returns the empty text.
    virtual std::string getReservedText(std::int32_t ignored);
    virtual std::string getSecondReservedText(std::int32_t ignored);

    // The position of the first playback channel whose name equals `name`
    // byte for byte. Otherwise throws slib::BadParameterException
    // "Unknown playback channel name '<name>' in device '<identifier>'.
    // Options: '<first>', '<second>'..." listing every channel in order.
    virtual std::int32_t findPlaybackChannel(const std::string& name);
    // The same over the recording channels ("Unknown recording channel name").
    virtual std::int32_t findRecordingChannel(const std::string& name);

    const std::string& getName() const noexcept { return name; }
    const std::string& getIdentifier() const noexcept { return identifier; }
    std::int32_t getIndex() const noexcept { return index; }

private:
    const std::string name;
    const std::string identifier;
    const std::int32_t index;
};

}  // namespace audiopipe
