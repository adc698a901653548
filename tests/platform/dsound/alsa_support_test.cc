#include "platform/dsound/alsa_support.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

namespace ds = platform::dsound;

TEST(ChannelMap, MaskOrderToAlsaDefaultOrder) {
    struct Case {
        const char* what;
        std::uint32_t mask, channels;
        std::vector<std::uint32_t> dest;
    } cases[] = {
        {"stereo", 0x3, 2, {0, 1}},
        {"mono", 0x4, 1, {0}},
        {"quad", 0x33, 4, {0, 1, 2, 3}},
        // FL FR FC LFE BL BR -> FL FR RL RR FC LFE
        {"5.1 back", 0x3F, 6, {0, 1, 4, 5, 2, 3}},
        // Side surrounds take the device's surround pair.
        {"5.1 side", 0x60F, 6, {0, 1, 4, 5, 2, 3}},
        // FL FR FC LFE BL BR SL SR -> FL FR RL RR FC LFE SL SR
        {"7.1 surround", 0x63F, 8, {0, 1, 4, 5, 2, 3, 6, 7}},
        // FL FR FC LFE BL BR FLC FRC: the centre pair fills the side slots.
        {"7.1 wide", 0xFF, 8, {0, 1, 4, 5, 2, 3, 6, 7}},
        // Surround stereo FL FR FC BC on a 4-channel device FL FR RL RR.
        {"surround", 0x107, 4, {0, 1, 2, 3}},
        {"no mask", 0, 6, {0, 1, 2, 3, 4, 5}},
        {"odd count", 0x7, 3, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ds::mapMaskToDevice(c.mask, c.channels, {}), c.dest) << c.what;
}

TEST(ChannelMap, FollowsTheDevicesOwnMap) {
    // A card that reports FC LFE FL FR SL SR.
    std::vector<unsigned> device = {SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_FL,
                                    SND_CHMAP_FR, SND_CHMAP_SL,  SND_CHMAP_SR};
    EXPECT_EQ(ds::mapMaskToDevice(0x60F, 6, device),
              (std::vector<std::uint32_t>{2, 3, 0, 1, 4, 5}));
    // A map with unknown positions is ignored in favour of ALSA's default.
    device[0] = SND_CHMAP_UNKNOWN;
    EXPECT_EQ(ds::mapMaskToDevice(0x3F, 6, device), (std::vector<std::uint32_t>{0, 1, 4, 5, 2, 3}));
}
