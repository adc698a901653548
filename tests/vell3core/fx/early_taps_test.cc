#include "vell3core/fx/early_taps.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/bus.h"
#include "math/delay_line.h"

namespace {

using vell3::fx::earlyTapsFitSSE;
using vell3::fx::earlyTapsSSE;

// The early taps one frame at a time, as the reverb's scalar loop runs them.
void plainEarlyTaps(std::vector<float>& ring, std::uint32_t& position, const std::uint32_t taps[3],
                    const float* const input[4], float* const out[4], std::uint32_t frames) {
    const std::uint32_t mask = static_cast<std::uint32_t>(ring.size() / 4) - 1;
    constexpr float d = 0.707107f;
    for (std::uint32_t i = 0; i < frames; ++i) {
        position = (position + mask) & mask;
        for (int c = 0; c < 4; ++c) {
            ring[4 * position + c] = input[c][i];
        }
        const float* t1 = &ring[4 * ((position + taps[0]) & mask)];
        const float* t2 = &ring[4 * ((position + taps[1]) & mask)];
        const float* t3 = &ring[4 * ((position + taps[2]) & mask)];
        out[0][i] = t1[0] + t2[0] + 0.5f * t3[0];
        out[1][i] = d * (t1[1] - t1[3]) + d * (t2[3] + t2[1]) - 0.5f * t3[1];
        out[2][i] = t1[2] + t2[2] - 0.5f * t3[2];
        out[3][i] = d * (t1[1] + t1[3]) + d * (t2[3] - t2[1]) - 0.5f * t3[3];
    }
}

// The SSE form gives the plain loop's outputs and ring bit for bit, block
// after block: taps inside a group of four frames, taps as long as the ring
// allows, rings that wrap inside a block, and odd block lengths.
TEST(EarlyTaps, SseFormMatchesThePlainLoopBitForBit) {
    struct Case {
        std::uint32_t entries;
        std::uint32_t taps[3];
        std::uint32_t block;
    };
    const Case cases[] = {
        {64, {1, 2, 3}, 61},   // every tap inside a group of four
        {16, {1, 5, 12}, 37},  // the longest tap the form takes
        {4096, {337, 900, 1500}, 512},
        {128, {9, 20, 41}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        ASSERT_TRUE(earlyTapsFitSSE(c.taps, c.entries));
        hcml::dsp::DelayLine line;
        line.resize(4 * c.entries);
        line.clear();
        std::vector<float> plainRing(4 * c.entries, 0.0f);
        std::uint32_t position = 3 % c.entries;
        std::uint32_t plainPosition = position;
        hcml::ac::Bus in;
        hcml::ac::Bus expected;
        hcml::ac::Bus actual;
        in.resize(c.block, 4);
        expected.resize(c.block, 4);
        actual.resize(c.block, 4);
        std::mt19937 rng(c.entries);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int block = 0; block < 30; ++block) {
            for (int ch = 0; ch < 4; ++ch) {
                for (std::uint32_t f = 0; f < c.block; ++f) {
                    in.channels[ch][f] = noise(rng);
                }
            }
            plainEarlyTaps(plainRing, plainPosition, c.taps, in.channels, expected.channels,
                           c.block);
            earlyTapsSSE(line.getBuffer(), c.entries - 1, position, c.taps, in.channels,
                         actual.channels, 0, c.block);
            for (int ch = 0; ch < 4; ++ch) {
                ASSERT_EQ(std::memcmp(expected.channels[ch], actual.channels[ch],
                                      c.block * sizeof(float)),
                          0)
                    << "block " << block << ", channel " << ch;
            }
            ASSERT_EQ(position, plainPosition);
            ASSERT_EQ(std::memcmp(line.getBuffer(), plainRing.data(), plainRing.size() * 4), 0);
        }
    }
}

// A tap that reaches the entries of the frames after it is left to the
// scalar loop.
TEST(EarlyTaps, TapsThatReachTheNextFramesAreRefused) {
    const std::uint32_t fits[3] = {1, 2, 12};
    const std::uint32_t reaches[3] = {1, 13, 2};
    EXPECT_TRUE(earlyTapsFitSSE(fits, 16));
    EXPECT_FALSE(earlyTapsFitSSE(reaches, 16));
}

}  // namespace
