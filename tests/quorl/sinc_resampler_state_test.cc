#include "quorl/sinc_resampler_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace quorl;
using vell3::src::Approach;

TEST(SincResamplerState, SetUpTakesTheTable) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincMedium);
    MonoSincState state;
    state.setUp(table);
    EXPECT_EQ(state.taps, 8);
    EXPECT_EQ(state.writeStart, 3);
    EXPECT_EQ(state.writeCount, 3u);
    EXPECT_EQ(state.readPhase, 0u);
    EXPECT_EQ(state.phaseShift, 11);
    EXPECT_EQ(state.phaseMask, 255);
    EXPECT_EQ(state.log2SetSize, 11);
    MultiSincState multi;
    multi.setUp(table);
    EXPECT_EQ(multi.ring.getRows(), 1024u);
    EXPECT_EQ(multi.ring.getCols(), 2u);
}

TEST(SincResamplerState, StepAndKernelSetFollowTheRatio) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincLow);
    MonoSincState state;
    state.setUp(table);
    const std::size_t setSize = std::size_t{1} << state.log2SetSize;
    struct Case {
        double ratio;
        std::uint32_t step;
        std::size_t set;
    };
    const Case cases[] = {
        {1.0, 524288, 0},     {0.5, 262144, 0},
        {4.0, 2097152, 31},    // ln 4 x 23.0831 is just below 32
        {10.0, 5242880, 31},   // beyond the table: the last set
        {1e-9, 1, 0},          // never stands still
        {1e6, 268435456, 31},  // clamped to 2^28
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        state.prepareStep(c.ratio);
        EXPECT_EQ(state.step, c.step);
        EXPECT_EQ(state.kernelSet, table.coefficients + c.set * setSize);
    }
}

TEST(SincResamplerState, ScheduleReadsNoFurtherThanTheKernelNeeds) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincMedium);
    MonoSincState state;
    state.setUp(table);
    state.prepareStep(1.0);
    // Ten outputs at ratio 1 from a fresh ring (3 frames already "written"):
    // the last output reads rows 9..16, so 17 - 3 = 14 frames are needed.
    SincSchedule plan = state.schedule(10, 1000);
    EXPECT_EQ(plan.outputs, 10u);
    EXPECT_EQ(plan.inputs, 14u);
    // Only 4 frames left in the buffer: they are written, no output yet.
    plan = state.schedule(10, 4);
    EXPECT_EQ(plan.outputs, 0u);
    EXPECT_EQ(plan.inputs, 4u);
    // The ring never holds more than 1024 frames ahead of the read position.
    MonoSincState slow;
    slow.setUp(table);
    slow.prepareStep(512.0);
    plan = slow.schedule(100, 100000);
    EXPECT_LE(slow.writeCount + plan.inputs, 1024u);
}

TEST(SincResamplerState, PositionsStaySmallOverLongRuns) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincLow);
    MonoSincState state;
    state.setUp(table);
    state.prepareStep(3.3);
    for (int block = 0; block < 2000; ++block) {
        const SincSchedule plan = state.schedule(256, 100000);
        for (std::uint32_t k = 0; k < plan.inputs; ++k) {
            state.pushFrame(1.0f);
        }
        for (std::uint32_t k = 0; k < plan.outputs; ++k) {
            const float y = state.interpolate4();
            if (block > 0) {
                ASSERT_NEAR(y, 1.0f, 1e-6f);  // every phase passes DC unchanged
            }
        }
        ASSERT_LT(state.readPhase, 3u * 1024u << 19);
        ASSERT_LT(state.writeCount, 3u * 1024u);
    }
}

}  // namespace

// Writing runs through writeSpan / commitFrames leaves the ring, its copy of
// the first rows and the write count exactly as frame-by-frame pushes do,
// across the ring's end and through its first 16 rows.
TEST(SincResamplerState, BulkWritesMatchFrameByFramePushes) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincMedium);
    auto single = std::make_unique<quorl::MonoSincState>();
    auto bulk = std::make_unique<quorl::MonoSincState>();
    single->setUp(table);
    bulk->setUp(table);
    float value = 1.0f;
    for (std::uint32_t run : {5u, 1000u, 30u, 3u, 1u, 2047u, 9u, 1024u, 700u}) {
        std::uint32_t left = run;
        while (left != 0) {
            const std::uint32_t n = std::min(left, bulk->writeRoom());
            ASSERT_GE(n, 1u);
            float* to = bulk->writeSpan();
            for (std::uint32_t k = 0; k < n; ++k) {
                to[k] = value + float(k);
                single->pushFrame(value + float(k));
            }
            bulk->commitFrames(n);
            value += float(n);
            left -= n;
        }
        ASSERT_EQ(bulk->writeCount, single->writeCount) << run;
        for (std::uint32_t r = 0; r < quorl::kSincRingFrames + 16; ++r) {
            ASSERT_EQ(bulk->ring[r], single->ring[r]) << run << " row " << r;
        }
    }
}
