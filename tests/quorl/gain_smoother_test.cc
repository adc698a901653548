// The listener-gain smoother: jumps without history, 2000 dB per second in
// steps of the rate / 10000 frames, through the floor in both directions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorl/gain_smoother.h"
#include "vell3core/gf/filter_tables.h"

namespace {

// Applies gain ramps at 48 kHz to buffers of known constants, so that the output samples show the
// gain each frame got. The fixture prepares the tables first, then hands their step length,
// factors and floor to the smoother, which keeps its gain between calls. A first apply sets the
// starting gain and a second ramps from it; as apply scales in place, constants are rewritten
// where a test needs them fresh.
struct Smoother48k : ::testing::Test {
    void SetUp() override {
        tables.prepare(48000.0, true);
        smoother.setRamp(tables.rampBlock, tables.rampUp, tables.rampDown, tables.rampFloor);
        ones.resize(2048);
    }
    void fill(float value) {
        for (std::uint32_t i = 0; i < ones.tupleCount * 4; ++i) {
            ones.data[i] = value;
        }
    }
    vell3::gf::FilterTables tables;
    quorl::GainSmoother smoother;
    hcml::FloatTupleVector ones;
};

TEST_F(Smoother48k, RampParameters) {
    EXPECT_EQ(tables.rampBlock, 5);
    // 2000 dB per second is a factor of 10^100 per second, so 5 frames multiply by 10^(500 /
    // 48000), about 1.0243.
    EXPECT_NEAR(tables.rampUp, std::pow(10.0, 100.0 * 5 / 48000), 1e-6);
    EXPECT_NEAR(tables.rampDown * tables.rampUp, 1.0, 1e-6);
    EXPECT_FLOAT_EQ(tables.rampFloor, 0.001f);
}

TEST_F(Smoother48k, FallsToSilenceThroughTheFloor) {
    fill(1.0f);
    smoother.apply(ones, 1.0f);  // no history: jumps
    EXPECT_FLOAT_EQ(ones.data[0], 1.0f);
    fill(1.0f);
    smoother.apply(ones, 0.0f);
    const double down = 1.0 / std::pow(10.0, 100.0 * 5 / 48000);
    double expected = 1.0;
    std::uint32_t frame = 0;
    while (true) {
        expected *= down;
        // 288 steps give 10^-3, the floor itself, so rounding decides whether the last group
        // counts: frame ends at 1435 or 1440.
        if (expected < 0.001) {
            break;
        }
        for (int k = 0; k < 5; ++k, ++frame) {
            ASSERT_NEAR(ones.data[frame], expected, expected * 1e-4) << frame;
        }
    }
    // 2000 dB per second: -60 dB after 30 ms.
    EXPECT_NEAR(frame, 1440.0, 5.0);
    for (; frame < 2048; ++frame) {
        ASSERT_EQ(ones.data[frame], 0.0f) << frame;
    }
    EXPECT_EQ(smoother.current, 0.0f);
}

TEST_F(Smoother48k, RisesFromTheFloor) {
    fill(1.0f);
    smoother.apply(ones, 0.0f);
    fill(1.0f);
    smoother.apply(ones, 1.0f);
    const double up = std::pow(10.0, 100.0 * 5 / 48000);
    // A factor cannot lift a gain of 0, so the first group plays at the floor, before any step up.
    double expected = 0.001;
    std::uint32_t frame = 0;
    while (expected < 1.0) {
        for (int k = 0; k < 5; ++k, ++frame) {
            ASSERT_NEAR(ones.data[frame], expected, expected * 1e-4) << frame;
        }
        expected *= up;
    }
    for (; frame < 2048; ++frame) {
        ASSERT_EQ(ones.data[frame], 1.0f) << frame;
    }
    EXPECT_EQ(smoother.current, 1.0f);
}

// A step is taken before every whole group of 5 frames, the last one of the
// block included; a shorter tail takes none and keeps the gain reached.
TEST_F(Smoother48k, EveryWholeStepOfABlockIsTaken) {
    const double down = 1.0 / std::pow(10.0, 100.0 * 5 / 48000);
    for (const std::uint32_t frames : {60u, 62u}) {
        SCOPED_TRACE(frames);
        // Hides the fixture's smoother, so that each frame count starts without history.
        quorl::GainSmoother smoother;
        smoother.setRamp(tables.rampBlock, tables.rampUp, tables.rampDown, tables.rampFloor);
        hcml::ac::Bus bus;
        bus.resize(frames, 1);
        smoother.apply(bus, 1.0f);
        for (std::uint32_t i = 0; i < frames; ++i) {
            bus.channels[0][i] = 1.0f;
        }
        smoother.apply(bus, 0.5f);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Frame 4 has taken one step, frame 5 two; frames 60 and 61 would count 13 and are
            // held at 12. Twelve steps only fall to about 0.75, so the target of 0.5 does not end
            // the ramp early.
            const double expected = std::pow(down, std::min(i / 5 + 1, 12u));
            ASSERT_NEAR(bus.channels[0][i], expected, 1e-5) << i;
        }
        EXPECT_NEAR(smoother.current, std::pow(down, 12), 1e-6);
    }
}

TEST_F(Smoother48k, ForgetJumpsAndBusChannelsShareTheGain) {
    hcml::ac::Bus bus;
    bus.resize(64, 3);
    for (std::uint32_t c = 0; c < 3; ++c) {
        for (std::uint32_t i = 0; i < 64; ++i) {
            bus.channels[c][i] = float(c + 1);
        }
    }
    smoother.apply(bus, 1.0f);
    smoother.apply(bus, 0.5f);  // falls by 1/up per 5 frames
    const float g0 = bus.channels[0][0];
    EXPECT_LT(g0, 1.0f);
    EXPECT_GT(g0, 0.9f);
    EXPECT_FLOAT_EQ(bus.channels[2][0], 3 * g0);
    EXPECT_FLOAT_EQ(bus.channels[1][7], 2 * bus.channels[0][7]);
    // The gain stands near 0.75 here; without this call the next apply would ramp down from there
    // instead of giving 2 * 0.25 from the first frame.
    smoother.forget();
    fill(2.0f);
    smoother.apply(ones, 0.25f);
    EXPECT_EQ(ones.data[0], 0.5f);
    EXPECT_EQ(ones.data[2047], 0.5f);
}

}  // namespace
