/*
 * Checks how identifiers are derived from display names, and how channels are looked up by name in
 * a device description. Two small subclasses supply fixed channel lists and a fixed framework
 * name, so the base-class code under test runs without audio hardware. Device identifiers fall
 * back to a numbered form when too little of the name is left; framework identifiers do not.
 * Failed channel lookups throw, and their messages are compared whole, since they list the choices
 * the user has.
 */
#include "pipe/device_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipe/framework.h"
#include "slib/exceptions.h"
#include "support/messages.h"

namespace {

using qvtest::messageOf;

using audiopipe::makeDeviceIdentifier;

// A description with fixed channel lists, to drive the lookups.
class FixedSummary : public audiopipe::DeviceSummary {
public:
    FixedSummary(const std::string& name, std::vector<std::string> playback,
                 std::vector<std::string> recording)
        : DeviceSummary(name, 0), playback(std::move(playback)), recording(std::move(recording)) {}
    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override {
        return static_cast<std::int32_t>(playback.size());
    }
    // at() turns a bad index into an exception, so a lookup that ran past the channel count would
    // show up.
    std::string getPlaybackChannelName(std::int32_t i) override { return playback.at(i); }
    slib::StandardFormat getStandardFormat() override { return slib::standardFormatStereo; }
    std::int32_t getRecordingChannelCount() override {
        return static_cast<std::int32_t>(recording.size());
    }
    std::string getRecordingChannelName(std::int32_t i) override { return recording.at(i); }

    std::vector<std::string> playback, recording;
};

class NamedFramework : public audiopipe::Framework {
public:
    explicit NamedFramework(std::string name) : name(std::move(name)) {}
    bool getReservedFlag() override { return true; }
    std::string getName() override { return name; }
    std::int32_t getDeviceCount() override { return 0; }
    audiopipe::DevicePtr getDevice(std::int32_t) override { return {}; }
    std::string name;
};

}  // namespace

// At least four kept characters are needed: "A B C D" leaves ABCD and stands, while "AB-1" leaves
// only AB1 and becomes DeviceNU plus the index plus one, here 5. Bytes of UTF-8 sequences are
// dropped like punctuation. The largest index gives 2147483648, so the addition must not be done
// in 32-bit signed arithmetic.
TEST(MakeDeviceIdentifier, KeepsAsciiLettersAndDigitsOrFallsBackToThePosition) {
    struct Case {
        std::string name;
        std::int32_t index;
        std::string expected;
    } cases[] = {
        {"Speakers (USB Audio 2.0)", 0, "SpeakersUSBAudio20"},
        {"A-B", 0, "DeviceNU1"},
        {"AB-1", 4, "DeviceNU5"},
        {"", 2, "DeviceNU3"},
        {"???", 9, "DeviceNU10"},
        {"A B C D", 7, "ABCD"},
        {"Lautsprecher \xC3\xBC"
         "ber HDMI",
         1, "LautsprecherberHDMI"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9x", 0, "DeviceNU1"},
        {"x", 2147483647, "DeviceNU2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeDeviceIdentifier(c.name, c.index), c.expected) << c.name;
}

TEST(DeviceSummary, ConstructorDerivesTheIdentifier) {
    FixedSummary s("Speakers (USB Audio 2.0)", {}, {});
    EXPECT_EQ(s.getName(), "Speakers (USB Audio 2.0)");
    EXPECT_EQ(s.getIdentifier(), "SpeakersUSBAudio20");
    EXPECT_EQ(s.getIndex(), 0);
    EXPECT_EQ(s.getReservedText(5), "");
    EXPECT_EQ(s.getSecondReservedText(-1), "");
}

TEST(DeviceSummary, ChannelLookupReturnsTheFirstExactMatch) {
    FixedSummary s("Speakers", {"Left", "Right", "Left", "left"}, {"Mic", "Line"});
    // "Left" is at 0 and 2 and the lower index is returned; "left" differs in case and is a
    // channel of its own at 3.
    EXPECT_EQ(s.findPlaybackChannel("Left"), 0);
    EXPECT_EQ(s.findPlaybackChannel("Right"), 1);
    EXPECT_EQ(s.findPlaybackChannel("left"), 3);
    EXPECT_EQ(s.findRecordingChannel("Line"), 1);
}

TEST(DeviceSummary, FailedLookupsListEveryChannel) {
    FixedSummary s("Speakers", {"Left", "Right"}, {"Mic"});
    // The whole text is compared: the rejected name, the device, and the options in channel order,
    // each in quotes.
    EXPECT_EQ(
        messageOf<slib::BadParameterException>([&] { s.findPlaybackChannel("Centre"); }),
        "Unknown playback channel name 'Centre' in device 'Speakers'. Options: 'Left', 'Right'");
    EXPECT_EQ(
        messageOf<slib::BadParameterException>([&] { s.findPlaybackChannel("LEFT"); }),
        "Unknown playback channel name 'LEFT' in device 'Speakers'. Options: 'Left', 'Right'");
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { s.findRecordingChannel("Line"); }),
              "Unknown recording channel name 'Line' in device 'Speakers'. Options: 'Mic'");

    // "ab" is too short to be an identifier, which shows that the message names the device by its
    // identifier and not by its display name. Without channels the text ends right after the
    // colon, with no trailing space.
    FixedSummary empty("ab", {}, {});
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { empty.findPlaybackChannel("Left"); }),
              "Unknown playback channel name 'Left' in device 'DeviceNU1'. Options:");
    EXPECT_EQ(messageOf<slib::BadParameterException>([&] { empty.findRecordingChannel(""); }),
              "Unknown recording channel name '' in device 'DeviceNU1'. Options:");
}

// "ab" and even an empty result stand as they are. A framework has no index to build a fallback
// from, so its identifier may be empty.
TEST(OutputFramework, DefaultIdentifierKeepsLettersAndDigitsWithoutMinimum) {
    EXPECT_EQ(NamedFramework("Some Sound-System 2").getIdentifier(), "SomeSoundSystem2");
    EXPECT_EQ(NamedFramework("--").getIdentifier(), "");
    EXPECT_EQ(NamedFramework("ab").getIdentifier(), "ab");
}
