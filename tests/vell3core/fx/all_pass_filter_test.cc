#include "vell3core/fx/all_pass_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/flush_to_zero_guard.h"

namespace {

using vell3::fx::AllPassFilter;

// The SSE form gives the scalar form's samples bit for bit, block after
// block: delays below, at and above the four samples it computes together,
// rings that wrap inside a block, and block lengths that are not whole
// groups of four.
TEST(AllPassFilter, SseFormMatchesTheScalarFormBitForBit) {
    struct Case {
        double seconds;
        double rate;
        std::uint32_t block;
        float amplitude;  // near 1e-20 the anti-denormal offset rounds
    };
    const Case cases[] = {
        {0.0, 48000.0, 64, 1.0f},            // delay 1
        {3.0 / 1000.0, 1000.0, 37, 1.0f},    // delay 3
        {4.0 / 1000.0, 1000.0, 37, 1.0f},    // delay 4: the smallest vector delay
        {5.0 / 1000.0, 1000.0, 1, 1.0f},     // one sample per block
        {0.0022101, 4000.0, 61, 1.0f},       // delay 9 in a ring of 128
        {0.0022101, 48000.0, 512, 1.0f},     // delay 106
        {0.000916667, 192000.0, 255, 1.0f},  // delay 176
        {0.0022101, 48000.0, 100, 3e-19f},
    };
    hcml::DenormalsAreZeroGuard denormalMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds * c.rate);
        AllPassFilter scalar;
        AllPassFilter sse;
        scalar.setUp(c.seconds, c.rate);
        sse.setUp(c.seconds, c.rate);
        std::mt19937 rng(c.block);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> a(c.block);
        std::vector<float> b(c.block);
        float peak = 0.0f;
        for (int block = 0; block < 50; ++block) {
            for (std::uint32_t i = 0; i < c.block; ++i) {
                a[i] = b[i] = block % 7 == 6 ? 0.0f : c.amplitude * noise(rng);
            }
            const float g = scalar.scaledGain(block % 3 == 0 ? 1.0f : 0.37f);
            scalar.process(a.data(), c.block, g);
            sse.processSSE(b.data(), c.block, g);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), c.block * sizeof(float)), 0)
                << "block " << block;
            for (float v : b) {
                peak = std::max(peak, std::fabs(v));
            }
        }
        EXPECT_GT(peak, 0.1f * c.amplitude);
    }
}

}  // namespace
