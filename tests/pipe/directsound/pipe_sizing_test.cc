#include "pipe/directsound/pipe_sizing.h"

#include <gtest/gtest.h>

using audiopipe::directsound::computePipeSizes;

TEST(ComputePipeSizes, RequestsAndCapacityLimits) {
    struct Case {
        double rate;
        std::uint32_t frameBytes, length, count;
        std::uint32_t wantLength, wantCount, wantLimit;
        std::int64_t wantWindow;
        bool shortfall;
    } cases[] = {
        {48000, 8, 1024, 3, 1024, 3, 5, 23, false},
        {48000, 8, 1024, 0, 1024, 1, 5, 23, false},
        {48000, 8, 0, 2, 1, 2, 4800, 24000, false},  // length 0 on a two-channel device
        {48000, 4, 0, 0, 1, 1, 4800, 24000, false},
        {44100, 24, 441, 4, 441, 4, 10, 50, false},
        {48000, 8, 9792, 1, 9792, 1, 0, 2, false},
        // C + 2 buffers do not fit: the count drops to what fits.
        {48000, 8, 1024, 100000, 1024, 32765, 0, 23, true},
        // Only two buffers would fit: one buffer, the length cut to a third.
        {48000, 8, 0x00C00000, 2, 11184810, 1, 0, 0, true},
        {48000, 8, 0x01000000, 4, 11184810, 1, 0, 0, true},
        {48000, 8, 0xFFFFFFFF, 0xFFFFFFFF, 11184810, 1, 0, 0, true},
        // Exactly three buffers fit.
        {48000, 8, 0x00800000, 7, 0x00800000, 1, 0, 0, true},
        // So many buffers in 100 ms that only part of them fit beside C + 2.
        {4.0e9, 8, 1000, 3, 1000, 3, 33549, 2000000, false},
    };
    for (const auto& c : cases) {
        const auto s = computePipeSizes(c.rate, c.frameBytes, c.length, c.count);
        SCOPED_TRACE(testing::Message()
                     << c.rate << " " << c.frameBytes << " " << c.length << " " << c.count);
        EXPECT_EQ(s.bufferLength, c.wantLength);
        EXPECT_EQ(s.bufferCount, c.wantCount);
        EXPECT_EQ(s.extraLimit, c.wantLimit);
        EXPECT_EQ(s.writesPerWindow, c.wantWindow);
        EXPECT_EQ(s.capacityShortfall, c.shortfall);
        const std::uint64_t ring =
            (std::uint64_t{s.extraLimit} + s.bufferCount + 2) * s.bufferLength * c.frameBytes;
        EXPECT_EQ(s.ringBytes, ring);
        EXPECT_LE(ring, 0x0FFFFFFFu);
    }
}
