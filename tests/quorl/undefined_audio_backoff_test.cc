// The restart policy for undefined audio, on explicit time points.

#include <gtest/gtest.h>

#include "quorl/undefined_audio_backoff.h"

namespace {

using quorl::UndefinedAudioBackoff;
using std::chrono::seconds;
using Time = UndefinedAudioBackoff::Clock::time_point;

constexpr Time at(int s) { return Time{} + seconds(1000 + s); }

TEST(UndefinedAudioBackoff, AFaultThatPersistsRestartsOncePerGrowingHold) {
    UndefinedAudioBackoff backoff;
    // Undefined audio in every block (about every 10 ms) for ten minutes.
    std::vector<int> restarts;
    for (int ms = 0; ms < 600000; ms += 10) {
        if (backoff.restartFor(Time{} + seconds(1000) + std::chrono::milliseconds(ms))) {
            restarts.push_back(ms / 1000);
        }
    }
    // At once, then after 10, 20, 40, 80, 160 and (the ceiling) 300 seconds.
    EXPECT_EQ(restarts, (std::vector<int>{0, 10, 30, 70, 150, 310}));
    EXPECT_EQ(backoff.hold(), UndefinedAudioBackoff::kLongestHold);
}

TEST(UndefinedAudioBackoff, FaultsFarApartEachRestartAtOnce) {
    UndefinedAudioBackoff backoff;
    EXPECT_TRUE(backoff.restartFor(at(0)));
    EXPECT_FALSE(backoff.restartFor(at(9)));  // within the first hold: muted
    EXPECT_TRUE(backoff.restartFor(at(10)));  // the hold is over; it recurred, so it doubles
    EXPECT_EQ(backoff.hold(), seconds(20));
    EXPECT_FALSE(backoff.restartFor(at(29)));
    EXPECT_TRUE(backoff.restartFor(at(30)));
    EXPECT_EQ(backoff.hold(), seconds(40));
    // After a clean hold: at once, and the hold starts afresh.
    EXPECT_TRUE(backoff.restartFor(at(100)));
    EXPECT_EQ(backoff.hold(), UndefinedAudioBackoff::kFirstHold);
    EXPECT_TRUE(backoff.restartFor(at(200)));
    EXPECT_EQ(backoff.hold(), UndefinedAudioBackoff::kFirstHold);
}

}  // namespace
