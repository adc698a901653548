/*
 * Checks the search for a device by identifier, within one framework and across a list of
 * frameworks. The fake framework builds its devices once and keeps them, so a test can compare the
 * pointer a search returns with the stored one. Its counters and failure switch show how often a
 * framework was asked and what happens when the asking fails. A search without a match gives an
 * empty pointer, while an exception from the framework reaches the caller.
 */
#include "pipe/device_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace audiopipe {
namespace {

// A device that describes nothing but its name.
class NamedDevice : public Device {
public:
    using Device::Device;
    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override { return 0; }
    std::string getPlaybackChannelName(std::int32_t) override { return ""; }
    slib::StandardFormat getStandardFormat() override { return slib::standardFormatStereo; }
    std::int32_t getRecordingChannelCount() override { return 0; }
    std::string getRecordingChannelName(std::int32_t) override { return ""; }
    bool supportsSampleRate(double) override { return true; }
    Pipe* openPipe(slib::Log*, double, std::uint32_t, std::uint32_t, const std::vector<bool>&,
                   const std::vector<bool>&) override {
        return nullptr;
    }
};

// A framework with fixed devices that counts its calls.
class ListFramework : public Framework {
public:
    ListFramework(std::string name, std::vector<std::string> deviceNames) : name(std::move(name)) {
        // The position in the list becomes the device's index, so two devices with equal names
        // remain distinct objects.
        for (std::size_t i = 0; i < deviceNames.size(); ++i)
            devices.emplace_back(new NamedDevice(deviceNames[i], static_cast<std::int32_t>(i)));
    }
    bool getReservedFlag() override { return false; }
    std::string getName() override { return name; }
    std::int32_t getDeviceCount() override {
        // Counted before the possible throw, so failed attempts are included.
        ++counts;
        if (failCount)
            throw slib::BadStateException("no devices");
        return static_cast<std::int32_t>(devices.size());
    }
    DevicePtr getDevice(std::int32_t i) override {
        ++fetches;
        // at() throws for a position outside the list, so a search that ran past the count would
        // fail the test instead of reading stray memory.
        return devices.at(static_cast<std::size_t>(i));
    }

    std::string name;
    std::vector<DevicePtr> devices;
    int counts = 0;
    int fetches = 0;
    bool failCount = false;
};

TEST(FindDevice, FirstExactMatch) {
    ListFramework f("Sound", {"Main Out", "USB Card", "USB Card"});
    // The search key is the identifier, the name without its space. Two devices share it, and the
    // pointer comparison shows that the one at position 1 wins over the one at position 2.
    EXPECT_EQ(findDevice(f, "USBCard").get(), f.devices[1].get());
    // One count per search: the number of devices is not asked for again at each step.
    EXPECT_EQ(f.counts, 1);
    EXPECT_EQ(findDevice(f, "MainOut").get(), f.devices[0].get());
    EXPECT_FALSE(findDevice(f, "usbcard"));  // case matters
    EXPECT_FALSE(findDevice(f, "USBCar"));
    EXPECT_FALSE(findDevice(f, "USBCards"));
    EXPECT_FALSE(findDevice(f, ""));
}

TEST(FindDevice, FailuresPassThrough) {
    ListFramework f("Sound", {"Main Out"});
    f.failCount = true;
    EXPECT_THROW(findDevice(f, "MainOut"), slib::BadStateException);
}

TEST(FindFrameworkDevice, OnlyTheFirstFrameworkOfThatIdentifierIsSearched) {
    auto* first = new ListFramework("Direct Sound", {"Main Out"});
    auto* second = new ListFramework("DirectSound", {"Main Out", "USB Card"});
    auto* other = new ListFramework("Other", {"USB Card"});
    // The list takes ownership, and the raw pointers stay usable for as long as it lives. Its
    // first entry is empty and has to be skipped, not dereferenced. "Direct Sound" and
    // "DirectSound" reduce to the same identifier.
    std::vector<FrameworkPtr> list{FrameworkPtr(), FrameworkPtr(other), FrameworkPtr(first),
                                   FrameworkPtr(second)};

    EXPECT_EQ(findFrameworkDevice(list, "DirectSound", "MainOut").get(), first->devices[0].get());
    // Only in the second framework of that identifier: not found.
    EXPECT_FALSE(findFrameworkDevice(list, "DirectSound", "USBCard"));
    // After a miss in the first matching framework the second is not even asked for its count.
    EXPECT_EQ(second->counts, 0);
    EXPECT_EQ(findFrameworkDevice(list, "Other", "USBCard").get(), other->devices[0].get());
    EXPECT_FALSE(findFrameworkDevice(list, "Missing", "USBCard"));
    EXPECT_FALSE(findFrameworkDevice({}, "DirectSound", "MainOut"));
}

}  // namespace
}  // namespace audiopipe
