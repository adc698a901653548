/*
 * Checks the virtual clock, the wait function that advances it, and the conversion from time to
 * frames. The user and player counts are shared by the whole process, so each test must undo what
 * it adds.
 */
#include "platform/dsound/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ds = platform::dsound;

TEST(Clock, VirtualTimeMovesOnlyThroughWaitsWhileInUse) {
    std::int64_t t0 = ds::virtualNanoseconds();
    ds::waitMilliseconds(2);  // no virtual-clock buffer: a real sleep
    EXPECT_EQ(ds::virtualNanoseconds(), t0);

    ds::addVirtualClockUser(1);
    auto start = std::chrono::steady_clock::now();
    // A thousand waits of one second move virtual time by 10^12 ns, while the real time spent must
    // stay under half a second.
    for (int i = 0; i < 1000; ++i)
        ds::waitMilliseconds(1000);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ds::virtualNanoseconds(), t0 + 1000LL * 1000 * 1000000);
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(ds::clockNanoseconds(ds::ClockKind::Virtual), ds::virtualNanoseconds());
    ds::addVirtualClockUser(-1);
}

TEST(Clock, WaitSleepsWhileARealTimeBufferPlays) {
    ds::addVirtualClockUser(1);
    // With a real-time player present the wait must really sleep, yet virtual time still advances
    // by exactly the 20 ms asked for.
    ds::addRealTimePlayer(1);
    std::int64_t v0 = ds::virtualNanoseconds();
    std::int64_t r0 = ds::monotonicNanoseconds();
    ds::waitMilliseconds(20);
    EXPECT_GE(ds::monotonicNanoseconds() - r0, 20LL * 1000000);
    EXPECT_EQ(ds::virtualNanoseconds() - v0, 20LL * 1000000);
    ds::addRealTimePlayer(-1);
    ds::addVirtualClockUser(-1);
}

TEST(Clock, FramesInNanosecondsRoundsDownAndNeverOverflows) {
    struct Case {
        std::int64_t ns;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    // At 48000 Hz, 20833 ns times the rate is 999,984,000, short of one billion and so 0 frames;
    // 20834 ns gives 1,000,032,000 and so 1.
    const Case cases[] = {
        {-5, 48000, 0},
        {0, 48000, 0},
        {1000000000, 48000, 48000},
        {20833, 48000, 0},                                     // just under one frame
        {20834, 48000, 1},                                     // just over one frame
        {10000000000000, 4294967295u, 42949672950000u},        // product needs more than 64 bits
        {10000000999999999, 4294967295u, 42949677244967290u},  // and a rest of a second
        {3999999999, 4294967295u, 17179869175u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ds::framesInNanoseconds(c.ns, c.rate), c.frames) << c.ns << " ns at " << c.rate;
    }
}
