/*
 * These tests check how AdaptiveDirectSoundFramework reads and changes the system speaker setting,
 * working against a private settings root. The fixture stores a device table with one null device;
 * a test then plants a raw setting, calls getSpeakerConfig or setSpeakerConfig, and compares the
 * format, the stored text or the exception. Two tests also count enumerations, showing that a
 * change drops the cached device list and that the next getDeviceCount builds it again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/pipe_test_support.h"
#include "slib/exceptions.h"

namespace {

namespace ds = platform::dsound;
using audiopipe::directsound::AdaptiveDirectSoundFramework;
using audiopipe::directsound::DirectSoundException;
using audiopipe::directsound::LayoutDeniedException;

// Compared as a whole, so a change to the exception's wording has to be made here as well.
const std::string kDenied =
    "It was not possible to change your Windows sound card settings. This might be because your sound card or "
    "sound card driver does not support the selected layout. Another explanation is that you may not have the "
    "necessary permissions. You may be able to change the layout using Control Panel or software supplied with "
    "your sound card.";

// Reads the raw decimal text without going through the framework, so a test can see the geometry
// bytes that getSpeakerConfig leaves out.
std::string storedSetting() {
    return platform::settings::readValue(ds::kAudioSettingsKey, ds::kSpeakerConfigValue, "<none>");
}

// Counts its enumerations.
class CountingFramework : public AdaptiveDirectSoundFramework {
public:
    using AdaptiveDirectSoundFramework::AdaptiveDirectSoundFramework;
    int runs = 0;

protected:
    // Counts first and then forwards, so the framework still gets the real device list and a
    // failed enumeration is counted too.
    ds::Result enumerate(ds::EnumerateCallback callback, void* context) override {
        ++runs;
        return AdaptiveDirectSoundFramework::enumerate(callback, context);
    }
};

class SpeakerConfigTest : public pipetest::DeviceLayerFixture {
protected:
    void SetUp() override {
        DeviceLayerFixture::SetUp();
        // This single entry gives a getDeviceCount of 2 in the tests below. It must be written
        // again by a test that wants other device properties.
        pipetest::setDeviceTable("type=null; name=Main out; clock=virtual; channels=2\n");
    }
    slib::NullLog log_;
};

// Only the low byte selects the format: 0x00140009 reads as 9 and gives 7, while 0x00FF0000 reads
// as 0 and gives 0.
TEST_F(SpeakerConfigTest, ReadsTheLowByteByTheFixedTable) {
    struct Case {
        std::uint32_t stored;
        std::int32_t format;
    } const cases[] = {
        {0, 0},          {1, 3},          {2, 1}, {3, 5}, {4, 2},          {5, 4},
        {6, 6},          {7, 9},          {8, 8}, {9, 7}, {0x00050004, 2},  // stereo with a wide geometry
        {0x000A0004, 2},                                                    // and another
        {0x00140009, 7}, {0x00FF0000, 0},  // direct out with geometry bits
    };
    for (const Case& c : cases) {
        pipetest::setSpeakerSetting(c.stored);
        EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), c.format) << c.stored;
    }
}

TEST_F(SpeakerConfigTest, WritesEachFormatAndReadsItBack) {
    // Indexed by format, so format 7 must be stored as 9 and format 9 as 7. Entry 0 only fills the
    // place, since the loop starts at 1.
    const std::uint32_t written[] = {0, 2, 4, 1, 5, 3, 6, 9, 8, 7};  // by standard format
    AdaptiveDirectSoundFramework f(&log_);
    for (std::int32_t format = 1; format <= 9; ++format) {
        // Starting from a value with upper bytes shows that the whole number is replaced: format 2
        // must leave "4", not 327684.
        pipetest::setSpeakerSetting(0x00050004);  // something else, with geometry
        f.setSpeakerConfig(format);
        EXPECT_EQ(storedSetting(), std::to_string(written[format])) << format;
        EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), format);
    }
}

TEST_F(SpeakerConfigTest, ADriverThatKeepsItsSettingRefusesTheChange) {
    // With speakers=fixed the device keeps its stored setting, so a refusal shows up only when the
    // setting is read back.
    pipetest::setDeviceTable("type=null; name=Main out; clock=virtual; speakers=fixed\n");
    pipetest::setSpeakerSetting(4);
    AdaptiveDirectSoundFramework f(&log_);
    try {
        // Format 6 would be stored as 3, but the kept value is 4, so the two differ and the call
        // must throw.
        f.setSpeakerConfig(6);
        ADD_FAILURE() << "no exception";
    } catch (const LayoutDeniedException& e) {
        EXPECT_EQ(e.what(), kDenied);
    }
    EXPECT_EQ(storedSetting(), "4");
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 2);
    // The setting it already has is no refusal.
    EXPECT_NO_THROW(f.setSpeakerConfig(2));
    // Nor is it when the kept setting carries geometry bytes: only the
    // configuration byte is compared.
    pipetest::setSpeakerSetting(0x00050004);
    EXPECT_NO_THROW(f.setSpeakerConfig(2));
    EXPECT_EQ(storedSetting(), std::to_string(0x00050004));

    // Catchable as every other DirectSound failure too, and copyable.
    try {
        f.setSpeakerConfig(5);
    } catch (const DirectSoundException& e) {
        // Caught through the base class, the object must still be the derived type, which also
        // shows that it was not sliced when thrown.
        const LayoutDeniedException* denied = dynamic_cast<const LayoutDeniedException*>(&e);
        ASSERT_NE(denied, nullptr);
        const LayoutDeniedException copy(*denied);
        EXPECT_EQ(copy.what(), kDenied);
    }
}

TEST_F(SpeakerConfigTest, UnknownFormatIsAnIntegrityFailureAfterTheListIsDropped) {
    CountingFramework f(&log_);
    ASSERT_EQ(f.getDeviceCount(), 2);
    ASSERT_EQ(f.runs, 1);
    // The values 0 and 10 lie just outside the valid range of 1 to 9, and -1 covers negative
    // input.
    for (std::int32_t format : {0, 10, -1}) {
        try {
            f.setSpeakerConfig(format);
            ADD_FAILURE() << "no exception for " << format;
        } catch (const slib::IntegrityFailureException& e) {
            EXPECT_STREQ(
                e.what(),
                "There was an assertion failure on line 1286 of file "
                "'..\\src\\pipe\\adaptivedirectsoundpipe'. The assertion was: Line should never be reached.");
        }
    }
    // Must come before the next getDeviceCount, which would fill the list again. getDevice does
    // not enumerate by itself, so index 0 is out of range here.
    EXPECT_THROW(f.getDevice(0), slib::BadParameterException);  // the list is empty
    EXPECT_EQ(f.getDeviceCount(), 2);
    // Three failed calls cost only one more enumeration, because the list is rebuilt on demand and
    // not by setSpeakerConfig.
    EXPECT_EQ(f.runs, 2);
}

TEST_F(SpeakerConfigTest, DevicesAreEnumeratedAgainAndDescribeTheNewSetting) {
    pipetest::setSpeakerSetting(4);
    CountingFramework f(&log_);
    ASSERT_EQ(f.getDeviceCount(), 2);
    audiopipe::DevicePtr before = f.getDevice(0);
    EXPECT_EQ(before->getStandardFormat(), slib::standardFormatStereo);

    f.setSpeakerConfig(slib::standardFormatSurround71Wide);
    ASSERT_EQ(f.getDeviceCount(), 2);
    EXPECT_EQ(f.runs, 2);
    audiopipe::DevicePtr after = f.getDevice(0);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->getStandardFormat(), slib::standardFormatSurround71Wide);
    // The eight channels follow from the new speaker setting; the device table still says
    // channels=2.
    EXPECT_EQ(after->getPlaybackChannelCount(), 8);
    // A device held from before stays valid.
    EXPECT_EQ(before->getName(), after->getName());
}

TEST_F(SpeakerConfigTest, DeviceFailuresPassUnchanged) {
    AdaptiveDirectSoundFramework f(&log_);
    pipetest::setSpeakerSetting(4);
    const std::string generic =
        "A DirectSound error occurred: An undetermined error occurred inside the DirectSound "
        "subsystem.";
    struct Case {
        ds::Call call;
        // Which call of that kind fails, counted from 1. For setSpeakerConfig the second
        // CreateDevice belongs to the read-back.
        std::uint32_t nth;
        std::function<void()> run;
    } const cases[] = {
        {ds::Call::CreateDevice, 1, [] { AdaptiveDirectSoundFramework::getSpeakerConfig(); }},
        {ds::Call::GetSpeakerConfig, 1, [] { AdaptiveDirectSoundFramework::getSpeakerConfig(); }},
        {ds::Call::CreateDevice, 1, [&] { f.setSpeakerConfig(6); }},
        {ds::Call::SetSpeakerConfig, 1, [&] { f.setSpeakerConfig(6); }},
        {ds::Call::CreateDevice, 2, [&] { f.setSpeakerConfig(6); }},  // the device that reads back
        {ds::Call::GetSpeakerConfig, 1, [&] { f.setSpeakerConfig(6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ds::callName(c.call)) + " #" + std::to_string(c.nth));
        // Removes what the previous case injected, so that each case fails at its own call only.
        ds::clearInjectedFailures();
        ds::injectFailure(c.call, ds::kErrGeneric, c.nth);
        // LayoutDeniedException derives from DirectSoundException, so its handler has to stand
        // first; otherwise a device failure wrongly reported as a refusal would land in the
        // general handler.
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const LayoutDeniedException&) {
            ADD_FAILURE() << "reported as a refusal";
        } catch (const DirectSoundException& e) {
            EXPECT_EQ(e.what(), generic);
        }
    }
}

}  // namespace
