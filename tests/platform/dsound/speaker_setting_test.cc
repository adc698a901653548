/*
 * Checks how a speaker setting is chosen from a channel count, read from text, kept in the
 * settings store and given a display name. The first two tests and the last call pure conversions.
 * The storage test carries one value through a write, a look at the raw text and a read back, then
 * plants bad text to see the error.
 */
#include "platform/dsound/speaker_setting.h"

#include <gtest/gtest.h>

#include "platform/dsound/device_table.h"
#include "platform/dsound/types.h"
#include "platform/settings/settings_store.h"
#include "support/temp_dir.h"

namespace ds = platform::dsound;

TEST(SpeakerSetting, FromChannelCount) {
    const std::uint32_t expected[] = {
        ds::kSpeakerStereo,       ds::kSpeakerMono,         ds::kSpeakerStereo,
        ds::kSpeakerStereo,       ds::kSpeakerQuad,         ds::kSpeakerQuad,
        ds::kSpeakerFivePointOne, ds::kSpeakerFivePointOne, ds::kSpeakerSevenPointOneSurround,
        ds::kSpeakerStereo};
    // The index is the channel count, so odd counts take the layout below them: 3 gives stereo, 5
    // gives quad and 7 gives 5.1. Counts 0, 9 and 64 have no layout here and fall back to stereo.
    for (std::uint32_t n = 0; n < 10; ++n)
        EXPECT_EQ(ds::speakerSettingForChannels(n), expected[n]) << n;
    EXPECT_EQ(ds::speakerSettingForChannels(64), ds::kSpeakerStereo);
}

TEST(SpeakerSetting, ParsesStoredText) {
    struct Case {
        const char* text;
        bool ok;
        // Refusals go by the low byte: 10 and 0x10A both end in 0x0A and fail, while 0x00140004
        // ends in 4 and keeps its upper bits. 4294967296 is 2^32, one past what the result can
        // hold.
        std::uint32_t value;
    } cases[] = {{"4", true, 4},   {"0x00140004", true, 0x140004},
                 {"9\n", true, 9}, {"0", true, 0},
                 {"10", false, 0}, {"0x10A", false, 0},
                 {"", false, 0},   {"-4", false, 0},
                 {"4x", false, 0}, {"4294967296", false, 0},
                 {"0x", false, 0}};
    for (const Case& c : cases) {
        // No case expects 12345, so a parse that reports success without storing a value fails the
        // comparison.
        std::uint32_t v = 12345;
        EXPECT_EQ(ds::parseSpeakerSetting(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(SpeakerSetting, StoredUnderSystemAudio) {
    qvtest::ScopedSettingsRoot root;
    std::uint32_t v = 0;
    std::string error;
    // A missing setting and a malformed one both return false; only the error text tells them
    // apart, empty here and filled in below.
    EXPECT_FALSE(ds::readStoredSpeakerSetting(v, error));
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(ds::storeSpeakerSetting(ds::kSpeakerFivePointOneSurround, error)) << error;
    EXPECT_EQ(platform::settings::readValue("System/Audio", "SpeakerConfig", ""), "9");
    ASSERT_TRUE(ds::readStoredSpeakerSetting(v, error));
    EXPECT_EQ(v, 9u);
    platform::settings::writeValue("System/Audio", "SpeakerConfig", "surround");
    EXPECT_FALSE(ds::readStoredSpeakerSetting(v, error));
    EXPECT_EQ(
        error,
        "the stored speaker setting 'surround' (System/Audio/SpeakerConfig) is not a valid setting");
}

TEST(SpeakerSetting, Names) {
    // Bits above the low byte do not change the name.
    EXPECT_STREQ(ds::speakerConfigName(ds::kSpeakerStereo | 0x50000), "stereo");
    EXPECT_STREQ(ds::speakerConfigName(ds::kSpeakerSevenPointOneWide), "7.1 (wide)");
    EXPECT_STREQ(ds::speakerConfigName(10), "unknown");
}
