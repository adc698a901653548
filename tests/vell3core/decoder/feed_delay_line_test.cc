#include "vell3core/decoder/feed_delay_line.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The ring is the smallest power of two above the delay, so that the frame
// written `delay` ahead never lands on the frame being read: an impulse comes
// out exactly `delay` frames later, also across blocks and with a second
// channel interleaved beside it.
TEST(FeedDelayLine, RingAboveTheDelayAndImpulseExactlyDelayFramesLater) {
    struct Case {
        std::uint32_t delay, ring;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {7, 8}, {8, 16}, {9, 16}, {100, 128}, {128, 256}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.delay);
        vell3::FeedDelayLine line(k.delay);
        EXPECT_EQ(line.getDelay(), k.delay);
        EXPECT_EQ(line.getRingLength(), k.ring);

        const std::uint32_t frames = 24;
        const std::uint32_t blocks = k.delay / frames + 3;
        std::vector<float> heard;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            std::vector<float> in(frames, 0.0f);
            if (b == 0) {
                in[3] = 1.0f;
            }
            std::vector<float> out(frames * 2, 0.5f);
            line.mixInto(out.data(), 2, 1, frames, in.data(), 0.25f);
            for (std::uint32_t f = 0; f < frames; ++f) {
                ASSERT_EQ(out[f * 2], 0.5f);  // the other channel is left alone
                heard.push_back(out[f * 2 + 1] - 0.5f);
            }
        }
        for (std::uint32_t f = 0; f < heard.size(); ++f) {
            ASSERT_EQ(heard[f], f == 3 + k.delay ? 0.25f : 0.0f) << f;
        }
    }
}

// A line whose feed vanished plays out what it holds, and nothing else.
TEST(FeedDelayLine, SilentRunsPlayOutTheRing) {
    vell3::FeedDelayLine line(8);
    std::vector<float> in(4, 0.0f);
    in[2] = 1.0f;
    std::vector<float> out(4, 0.0f);
    line.mixInto(out.data(), 1, 0, 4, in.data(), 2.0f);
    EXPECT_TRUE(line.used);
    line.used = false;
    std::vector<float> rest(12, 0.0f);
    line.runSilent(rest.data(), 1, 0, 12);
    EXPECT_FALSE(line.used);
    for (std::uint32_t f = 0; f < 12; ++f) {
        EXPECT_EQ(rest[f], f + 4 == 10 ? 2.0f : 0.0f) << f;
    }
}

}  // namespace
