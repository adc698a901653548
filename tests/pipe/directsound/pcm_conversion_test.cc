/*
 * Checks the conversion of float samples to 32-bit PCM in two stages. The single-sample function
 * is compared with literal values first, and then serves as the reference for the block forms: the
 * general one, the SSE2 one and, where the processor allows it, the AVX one. A fault in the
 * single-sample function can therefore make both tests fail.
 */
#include "pipe/directsound/pcm_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "math/cpu_features.h"

using audiopipe::directsound::convertSamplesToPcm32;
using audiopipe::directsound::convertSampleToPcm32;

TEST(ConvertSampleToPcm32, ScalesRoundsAndClips) {
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int,
    // and the minus sign is applied only after the literal. NaN is expected to give this value
    // too.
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

// The block form gives the single-sample values for every kind of sample, at
// every position of a group of four and in the tail after the last group.
TEST(ConvertSampleToPcm32, BlockFormMatchesSampleBySample) {
    const float belowOne = std::nextafter(1.0f, 0.0f);
    std::vector<float> in = {1.0f,
                             -1.0f,
                             0.5f,
                             -0.25f,
                             1.5f,
                             -1.5f,
                             0.0f,
                             -0.0f,
                             belowOne,
                             -belowOne,
                             1.5f / 2147483648.0f,
                             -1.5f / 2147483648.0f,
                             2.5f / 2147483648.0f,
                             -2.5f / 2147483648.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             5e-8f,
                             -5e-8f};
    std::mt19937 rng(3);
    // The range goes past full scale on both sides, so about one draw in six has to be clipped.
    std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
    for (int i = 0; i < 1000; ++i) {
        in.push_back(dist(rng));
    }
    using Form = void (*)(const float*, std::int32_t*, std::size_t) noexcept;
    // The position in this list is the form number in the failure messages: 0 general, 1 SSE2, 2
    // AVX.
    std::vector<Form> forms = {convertSamplesToPcm32,
                               audiopipe::directsound::convertSamplesToPcm32SSE2};
    // Running AVX2 instructions on a processor without them would end the test program, so this
    // form is added only after a check at run time.
    if (hcml::processorHasAvx2()) {
        forms.push_back(audiopipe::directsound::convertSamplesToPcm32AVX);
    }
    for (std::size_t f = 0; f < forms.size(); ++f) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            // With 1022 samples in all, shifts 0 to 3 leave tails of 2, 1, 0 and 3 after the
            // groups of four. A length of 3 is all tail, and 0 must write nothing.
            for (std::size_t n : {in.size() - shift, std::size_t{3}, std::size_t{0}}) {
                // The extra last element is a guard: it must still be 7 afterwards, or the form
                // wrote past n.
                std::vector<std::int32_t> out(n + 1, 7);
                forms[f](in.data() + shift, out.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(out[i], convertSampleToPcm32(in[shift + i]))
                        << "form " << f << ", sample " << in[shift + i] << " at " << i;
                }
                EXPECT_EQ(out[n], 7) << "form " << f;
            }
        }
    }
}
