/*
 * Checks mapSpeakerConfig against a table of raw configurations, each with its expected standard
 * format, channel mask and channel names. Every row is run with several geometry values in the
 * upper bits, which must not affect the result. Configurations 10 and 255 stand for values without
 * a mapping and must give the unknown format with plain stereo.
 */
#include "pipe/directsound/speaker_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using audiopipe::directsound::mapSpeakerConfig;
using Names = std::vector<std::string>;

TEST(MapSpeakerConfig, EveryConfigurationAndGeometryIgnored) {
    const Names stereo = {"Left", "Right"};
    const Names six = {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)"};
    // Names usually match the mask bit for bit, as with 0x60F, which has six bits and six names.
    // Configuration 5 is different: mask 0x107 has four bits, yet only Left and Right are named.
    struct Case {
        std::uint32_t config;
        slib::StandardFormat format;
        std::uint32_t mask;
        Names names;
    } cases[] = {
        {0, slib::standardFormatUnknown, 0x3, stereo},
        {1, slib::standardFormatHeadphoneStereo, 0x3, stereo},
        {2, slib::standardFormatMono, 0x4, {"Output"}},
        {3,
         slib::standardFormatQuad,
         0x33,
         {"Front Left", "Front Right", "Back Left", "Back Right"}},
        {4, slib::standardFormatStereo, 0x3, stereo},
        {5, slib::standardFormatSurroundStereo, 0x107, stereo},
        {6,
         slib::standardFormatSurround51,
         0x3F,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left",
          "Back Right"}},
        {7,
         slib::standardFormatSurround71Wide,
         0xFF,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left", "Back Right",
          "Front Left of Centre", "Front Right of Centre"}},
        {8,
         slib::standardFormatSurround71,
         0x63F,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left", "Back Right",
          "Side Left", "Side Right"}},
        {9,
         slib::standardFormatSurround51ITU,
         0x60F,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Side Left",
          "Side Right"}},
        {10, slib::standardFormatUnknown, 0x3, stereo},
        {255, slib::standardFormatUnknown, 0x3, stereo},
    };
    for (const Case& c : cases) {
        // The last value sets every bit above the low byte, so configuration 6 is also tried as
        // 0x00050006 and 0xFFFFFF06.
        for (std::uint32_t geometry : {0u, 0x00050000u, 0xFFFFFF00u}) {
            auto m = mapSpeakerConfig(c.config | geometry);
            EXPECT_EQ(m.standardFormat, c.format) << c.config << " " << geometry;
            EXPECT_EQ(m.channelMask, c.mask) << c.config;
            EXPECT_EQ(m.channelNames, c.names) << c.config;
        }
    }
}
