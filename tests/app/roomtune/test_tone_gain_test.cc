/*
 * Pins the arithmetic of a test tone's gain: the layout gain is scaled by 0.45 and rounded to
 * float, multiplied by the channel gain in double, and the product is held to a magnitude of 10.
 * Zero and non-finite values end in an exception. The comparisons are exact, so a change of
 * precision or of the order of steps shows up.
 */
#include "app/roomtune/test_tone_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "slib/exceptions.h"

namespace roomtune {
namespace {

TEST(TestToneGain, LayoutGainTimesPointFourFiveInSinglePrecisionThenTheChannelGain) {
    EXPECT_EQ(testToneGain(1.0f, 1.0), static_cast<double>(0.45f));
    EXPECT_EQ(testToneGain(2.0f, 0.5), static_cast<double>(0.9f) * 0.5);
    EXPECT_EQ(testToneGain(0.3f, 3.0), static_cast<double>(static_cast<float>(0.3f * 0.45)) * 3.0);
}

TEST(TestToneGain, MagnitudeIsCappedAtTenWithItsSignKept) {
    EXPECT_EQ(testToneGain(100.0f, 1.0), 10.0);
    EXPECT_EQ(testToneGain(100.0f, -1.0), -10.0);
    EXPECT_EQ(testToneGain(-100.0f, 1.0), -10.0);
    EXPECT_EQ(testToneGain(1.0f, -2.0), static_cast<double>(0.45f) * -2.0);
    // 0.45 x 1e300 is still finite in double, so it is capped, not refused.
    EXPECT_EQ(testToneGain(1.0f, 1e300), 10.0);
}

TEST(TestToneGain, ZeroOrNotFiniteIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last two pairs are usable numbers whose product is not: about 4.5e-331 underflows to
    // zero, and about 1.35e338 overflows to infinity.
    struct Case {
        float layout;
        double channel;
    } const cases[] = {{0.0f, 1.0},
                       {1.0f, 0.0},
                       {1.0f, -0.0},
                       {1.0f, inf},
                       {1.0f, -inf},
                       {1.0f, nan},
                       {std::numeric_limits<float>::infinity(), 1.0},
                       {1e-30f, 1e-300},
                       {3e38f, 1e300}};
    for (const Case& c : cases) {
        try {
            testToneGain(c.layout, c.channel);
            ADD_FAILURE() << c.layout << " x " << c.channel << " accepted";
        } catch (const slib::BadDataException& e) {
            EXPECT_STREQ(e.what(), "Invalid gain.");
        }
    }
}

}  // namespace
}  // namespace roomtune
