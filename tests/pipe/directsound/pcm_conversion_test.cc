#include "pipe/directsound/pcm_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using audiopipe::directsound::convertSampleToPcm32;

TEST(ConvertSampleToPcm32, ScalesRoundsAndClips) {
    const float belowOne = std::nextafter(1.0f, 0.0f);
    struct Case {
        float in;
        std::int32_t out;
    } cases[] = {
        {1.0f, 2147483647},
        {-1.0f, -2147483647 - 1},
        {0.5f, 1073741824},
        {-0.25f, -536870912},
        {1.5f, 2147483647},
        {-1.5f, -2147483647 - 1},
        {0.0f, 0},
        {-0.0f, 0},
        {belowOne, 2147483520},  // 2^31 - 128: exact, no overflow
        {-belowOne, -2147483520},
        // 1.5 / 2^31 and 2.5 / 2^31: halves go away from zero.
        {1.5f / 2147483648.0f, 2},
        {-1.5f / 2147483648.0f, -2},
        {2.5f / 2147483648.0f, 3},
        {std::numeric_limits<float>::infinity(), 2147483647},
        {-std::numeric_limits<float>::infinity(), -2147483647 - 1},
        {std::numeric_limits<float>::quiet_NaN(), -2147483647 - 1},
        {std::numeric_limits<float>::denorm_min(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertSampleToPcm32(c.in), c.out) << c.in;
}
