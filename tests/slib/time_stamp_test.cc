#include "slib/time_stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

TEST(TimeStamp, SecondsUntil) {
    struct Case {
        slib::TimeStamp from, to;
        double seconds;
    } cases[] = {
        {{100, 999000}, {101, 0}, 0.001},
        {{100, 0}, {100, 0}, 0.0},
        {{101, 0}, {100, 999000}, -0.001},
        {{0, 500000}, {3600, 250000}, 3599.75},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.from.secondsUntil(c.to), c.seconds, 1e-9);
}

TEST(TimeStamp, NowHasMillisecondResolutionAndTracksTheClock) {
    // The system clock itself: std::time reads the coarse clock, which can
    // still show the last second a few milliseconds into the next one.
    const auto wholeSeconds = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    const std::time_t before = wholeSeconds();
    const slib::TimeStamp stamp = slib::TimeStamp::now();
    const std::time_t after = wholeSeconds();
    EXPECT_GE(stamp.seconds, before);
    EXPECT_LE(stamp.seconds, after);
    EXPECT_EQ(stamp.microseconds % 1000, 0);
    EXPECT_GE(stamp.microseconds, 0);
    EXPECT_LT(stamp.microseconds, 1000000);
    EXPECT_GE(stamp.secondsUntil(slib::TimeStamp::now()), 0.0);
}

}  // namespace
