/*
 * Exercises DirectSound devices against a simulated device layer: channels and formats, rate
 * checks, failures and the opening of pipes. The fixture writes a device table and a speaker
 * setting and then lets the framework enumerate; a device sets itself up only when a call first
 * needs it, so a test can still inject a failure or change the speaker setting beforehand. A
 * device whose setup failed stays failed, with the cause in the first message and a fixed text
 * afterwards. Devices are fetched by position, and position 0 is the primary driver.
 */
#include "pipe/directsound/adaptive_direct_sound_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "pipe/directsound/application_window.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/pipe_test_support.h"
#include "support/messages.h"

namespace {

using qvtest::messageOf;

namespace ds = platform::dsound;
using audiopipe::directsound::AdaptiveDirectSoundDevice;
using audiopipe::directsound::AdaptiveDirectSoundFramework;

// What a device answers once its setup has failed; the original cause appears only in the
// exception of the call that ran into it.
const std::string kEarlierFailure = "An earlier attempt to initialise this device failed.";

class DirectSoundDeviceTest : public pipetest::DeviceLayerFixture {
protected:
    // The order matters: the base fixture comes first because the table uses its root_ directory,
    // and table and speaker setting must be in place before the framework enumerates.
    void SetUp() override {
        DeviceLayerFixture::SetUp();
        // Device 1 has separate rates instead of a continuous range, device 2 a continuous range
        // and the emulated flag, and device 3 writes a WAV file under the test's own directory.
        pipetest::setDeviceTable(
            "type=null; name=Fixed rates; clock=virtual; rates=8000-48000; continuous=0\n"
            "type=null; name=Any rate; clock=virtual; rates=8000-96000; emulated=1\n"
            "type=wav; name=Capture; clock=virtual; path=" +
            root_.path() + "/cap.wav\n");
        pipetest::setSpeakerSetting(ds::kSpeakerQuad);
        framework_ = std::make_unique<AdaptiveDirectSoundFramework>(&log_);
        // Three table entries plus the primary driver. ASSERT stops here, since each position used
        // below would otherwise be off.
        ASSERT_EQ(framework_->getDeviceCount(), 4);
    }
    // Positions 1-3 are the table's devices (0 is the primary driver).
    audiopipe::DevicePtr device(int i) { return framework_->getDevice(i); }

    // Declared before the framework that is given its address, so it is destroyed after it.
    slib::NullLog log_;
    std::unique_ptr<AdaptiveDirectSoundFramework> framework_;
};

}  // namespace

TEST_F(DirectSoundDeviceTest, ChannelsFollowTheSpeakerSetting) {
    audiopipe::DevicePtr d = device(1);
    EXPECT_EQ(d->getStandardFormat(), slib::standardFormatQuad);
    ASSERT_EQ(d->getPlaybackChannelCount(), 4);
    // Quad numbers its channels front left, front right, back left, back right, so index 2 is the
    // first rear one and 4 is already out of range.
    EXPECT_EQ(d->getPlaybackChannelName(2), "Back Left");
    EXPECT_EQ(d->findPlaybackChannel("Back Right"), 3);
    EXPECT_THROW(d->getPlaybackChannelName(4), slib::BadParameterException);
    EXPECT_EQ(d->getRecordingChannelCount(), 0);
    // With no recording channels at all, asking for a name is a broken precondition, hence a
    // different exception type from the bad playback index above.
    EXPECT_THROW(d->getRecordingChannelName(0), slib::IntegrityFailureException);
    EXPECT_EQ(messageOf([&] { d->findRecordingChannel("Mic"); }),
              "Unknown recording channel name 'Mic' in device 'Fixedrates'. Options:");
    auto* dsd = dynamic_cast<AdaptiveDirectSoundDevice*>(d.get());
    ASSERT_NE(dsd, nullptr);
    // 0x33 has four bits set, one per channel: 0x01 and 0x02 for the front pair, 0x10 and 0x20 for
    // the back pair.
    EXPECT_EQ(dsd->getChannelMask(), 0x33u);
    EXPECT_EQ(dsd->getModule(), "null");
}

TEST_F(DirectSoundDeviceTest, SettingWithGeometryMapsLikePlainStereo) {
    // The geometry occupies the bits from 16 upwards and must not disturb the match on the speaker
    // type. The framework already exists at this point, so the setting is read when the device is
    // first used and not at enumeration.
    pipetest::setSpeakerSetting(ds::kSpeakerStereo | 0x00140000u);
    audiopipe::DevicePtr d = device(3);
    EXPECT_EQ(d->getStandardFormat(), slib::standardFormatStereo);
    EXPECT_EQ(d->getPlaybackChannelCount(), 2);
}

TEST_F(DirectSoundDeviceTest, EmulatedFlagComesFromTheCapabilities) {
    EXPECT_FALSE(device(1)->isEmulated());
    EXPECT_TRUE(device(2)->isEmulated());
}

TEST_F(DirectSoundDeviceTest, SupportsSampleRate) {
    // Device 1 accepts just the two ends of its range, with the requested rate taken to the
    // nearest hertz: 7999.6 counts as 8000 and 7999.4 does not. Device 2 accepts the range
    // between, and 96000.5 is the last value let in at the top. NaN must be refused explicitly or
    // by the form of the test, because each ordered comparison with it is false and a check for
    // "outside the range" would let it pass.
    struct Case {
        int device;
        double rate;
        bool expected;
    } cases[] = {
        {1, 44100.0, false},
        {1, 48000.3, true},
        {1, 7999.6, true},
        {1, 48000.6, false},
        {1, 7999.4, false},
        {1, 8000.0, true},
        {1, 48000.0, true},
        {1, 22050.0, false},
        {1, std::numeric_limits<double>::quiet_NaN(), false},
        {2, 44100.0, true},
        {2, 96000.4, true},
        {2, 96000.5, true},
        {2, 96000.51, false},
        {2, 0.0, false},
        {2, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device(c.device)->supportsSampleRate(c.rate), c.expected)
            << c.device << " " << c.rate;
}

TEST_F(DirectSoundDeviceTest, FailedCreationStaysFailed) {
    // Injected after enumeration and before the device's first use, so it strikes the creation
    // that the first query triggers.
    ds::injectFailure(ds::Call::CreateDevice, ds::kErrNoDriver);
    audiopipe::DevicePtr d = device(1);
    EXPECT_EQ(
        messageOf([&] { d->getPlaybackChannelCount(); }),
        "A DirectSound error occurred: No sound driver is available for use, or the given GUID is not a valid "
        "DirectSound device ID.");
    // Two rounds, to show that asking does not reset the state or start another attempt.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(messageOf([&] { d->getStandardFormat(); }), kEarlierFailure);
        EXPECT_EQ(messageOf([&] { d->supportsSampleRate(48000.0); }), kEarlierFailure);
        EXPECT_EQ(messageOf([&] { d->isEmulated(); }), kEarlierFailure);
    }
    EXPECT_EQ(d->getRecordingChannelCount(), 0);  // needs no device
    // The framework keeps the failed device; the others are unaffected.
    EXPECT_EQ(messageOf([&] { device(1)->getPlaybackChannelCount(); }), kEarlierFailure);
    // The failure is remembered by the device and not by the framework, so device 2 still sets
    // itself up.
    EXPECT_EQ(device(2)->getPlaybackChannelCount(), 4);
}

TEST_F(DirectSoundDeviceTest, FailureAfterCreationReleasesTheDeviceObject) {
    // Leak checking (the AddressSanitizer build) shows the release.
    struct Case {
        ds::Call call;
        ds::Result code;
        const char* text;
    } cases[] = {
        {ds::Call::SetCooperativeLevel, ds::kErrInvalidParam,
         "A DirectSound error occurred: An invalid parameter was passed to the returning function."},
        {ds::Call::GetCaps, ds::kErrGeneric,
         "A DirectSound error occurred: An undetermined error occurred inside the DirectSound subsystem."},
        {ds::Call::GetSpeakerConfig, ds::kErrOutOfMemory,
         "A DirectSound error occurred: The DirectSound subsystem could not allocate sufficient memory to complete "
         "the caller's request."},
    };
    // Each case takes the next position, because a device that has failed cannot be used again.
    // Positions 1 to 3 serve the three cases; a further case would need another table entry.
    int position = 1;
    for (const Case& c : cases) {
        // Drops whatever the previous case left behind, so that only this case's call can fail.
        ds::clearInjectedFailures();
        ds::injectFailure(c.call, c.code);
        audiopipe::DevicePtr d = device(position++);
        EXPECT_EQ(messageOf([&] { d->getPlaybackChannelCount(); }), c.text);
        EXPECT_EQ(messageOf([&] { d->getPlaybackChannelCount(); }), kEarlierFailure);
    }
}

TEST_F(DirectSoundDeviceTest, OpensPipesOnItsChannels) {
    audiopipe::DevicePtr d = device(3);
    pipetest::RecordingLog log;
    // openPipe hands over a raw pointer that the caller owns. The log is declared earlier and so
    // outlives the pipe. The flags select channels 1 and 2 of the four, and no recording channels
    // are requested.
    std::unique_ptr<audiopipe::Pipe> pipe(
        d->openPipe(&log, 44100.0, 256, 3, {false, true, true, false}, {}));
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->getName(), "Capture");
    EXPECT_EQ(pipe->getIdentifier(), "Capture");
    EXPECT_EQ(pipe->getIndex(), 3);
    EXPECT_EQ(pipe->getStandardFormat(), slib::standardFormatQuad);
    // The pipe numbers only the selected channels: its 0 is the device's 1 and its 1 is the
    // device's 2. Lookups by name use the pipe's numbering too.
    ASSERT_EQ(pipe->getPlaybackChannelCount(), 2);
    EXPECT_EQ(pipe->getPlaybackChannelName(0), "Front Right");
    EXPECT_EQ(pipe->getPlaybackChannelName(1), "Back Left");
    EXPECT_EQ(pipe->findPlaybackChannel("Back Left"), 1);
    EXPECT_EQ(pipe->getSampleRate(), 44100.0);
    EXPECT_EQ(pipe->getBufferLength(), 256u);
    EXPECT_EQ(pipe->getBufferCount(), 3u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DirectSoundDeviceTest, RateOutsideTheDeviceRangeFailsToOpen) {
    audiopipe::DevicePtr d = device(1);
    EXPECT_EQ(messageOf([&] {
                  // If the open succeeded against expectation, the delete would free the pipe.
                  // 96000 lies above the device's limit of 48000, and the refusal arrives as a
                  // DirectSound error.
                  delete d->openPipe(&log_, 96000.0, 256, 3, {true, true, true, true}, {});
              }),
              "A DirectSound error occurred: The specified wave format is not supported.");
}

TEST(ApplicationWindow, FoundOnceAndKept) {
    const platform::dsound::WindowHandle w = audiopipe::directsound::findApplicationWindow();
    EXPECT_NE(w, nullptr);
    // The second search must give the same handle, so callers may ask repeatedly and still refer
    // to one window.
    EXPECT_EQ(audiopipe::directsound::findApplicationWindow(), w);
}
