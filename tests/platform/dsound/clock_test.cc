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
    for (int i = 0; i < 1000; ++i) ds::waitMilliseconds(1000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ds::virtualNanoseconds(), t0 + 1000LL * 1000 * 1000000);
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(ds::clockNanoseconds(ds::ClockKind::Virtual), ds::virtualNanoseconds());
    ds::addVirtualClockUser(-1);
}

TEST(Clock, WaitSleepsWhileARealTimeBufferPlays) {
    ds::addVirtualClockUser(1);
    ds::addRealTimePlayer(1);
    std::int64_t v0 = ds::virtualNanoseconds();
    std::int64_t r0 = ds::monotonicNanoseconds();
    ds::waitMilliseconds(20);
    EXPECT_GE(ds::monotonicNanoseconds() - r0, 20LL * 1000000);
    EXPECT_EQ(ds::virtualNanoseconds() - v0, 20LL * 1000000);
    ds::addRealTimePlayer(-1);
    ds::addVirtualClockUser(-1);
}
