#include "vell3core/strans/transform_resampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

// A smooth impulse response of n samples (a Hann bump), placed from `start`
// in a filter of `length` samples, wrapping.
std::vector<float> bump(std::uint32_t length, std::uint32_t start, std::uint32_t n, float gain) {
    std::vector<float> f(length, 0.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 1) / (n + 1));
        f[(start + i) % length] = static_cast<float>(gain * w);
    }
    return f;
}

double sumOf(const TransformFilter<float>& f) { return std::accumulate(f.begin(), f.end(), 0.0); }

TEST(TransformResamplingTest, GainMatrixOnlyChangesItsRate) {
    auto t = makeTransform<float>(48000, 0, 1, 2, 1, {{0.5f, 9.0f}, {-1.0f, 3.0f}});
    resampleTransform(t, 44100, 0.025 * 44100);
    EXPECT_EQ(t.sampleRate, 44100);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(samplesOf(t.filters[0]), (std::vector<float>{0.5f, 9.0f}));
    EXPECT_EQ(samplesOf(t.filters[1]), (std::vector<float>{-1.0f, 3.0f}));
}

TEST(TransformResamplingTest, ConvertsTheWindowLengthAndKeepsTheTapSum) {
    auto t = makeTransform<float>(44100, 0, 1000, 1, 2,
                                  {bump(1024, 0, 1000, 0.01f), bump(1024, 0, 1000, -0.02f)});
    const double sums[] = {sumOf(t.filters[0]), sumOf(t.filters[1])};
    resampleTransform(t, 48000, 1200);
    EXPECT_EQ(t.sampleRate, 48000);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.width, 1089u);
    EXPECT_EQ(t.filterLength(), 2048u);
    EXPECT_NEAR(sumOf(t.filters[0]), sums[0], 1e-3 * std::fabs(sums[0]));
    EXPECT_NEAR(sumOf(t.filters[1]), sums[1], 1e-3 * std::fabs(sums[1]));
    // Everything past the window is zero.
    for (std::uint32_t i = 1089; i < 2048; ++i) {
        ASSERT_EQ(t.filters[0][i], 0.0f) << i;
    }
}

TEST(TransformResamplingTest, DoublingTheRateHalvesTheSamplesAndDoublesTheDelay) {
    auto t = makeTransform<float>(48000, 100, 50, 1, 1, {bump(256, 100, 50, 1.0f)});
    const double sum = sumOf(t.filters[0]);
    resampleTransform(t, 96000, 0.025 * 96000);
    EXPECT_EQ(t.start, 200u);
    EXPECT_GE(t.width, 99u);
    EXPECT_LE(t.width, 100u);
    EXPECT_LE(std::uint64_t{t.start} + t.width, t.filterLength());  // not wrapping
    EXPECT_NEAR(sumOf(t.filters[0]), sum, 1e-3 * sum);
    // Each new sample is about half the size of the old one at the same time.
    EXPECT_NEAR(t.filters[0][200 + 50], 0.5f * 1.0f, 0.02f);
}

TEST(TransformResamplingTest, AWindowBeforeTimeZeroStaysBeforeIt) {
    // Start L - 10 with width 30: begins 10 samples before time zero.
    auto t = makeTransform<float>(48000, 246, 30, 1, 1, {bump(256, 246, 30, 1.0f)});
    resampleTransform(t, 96000, 0.025 * 96000);
    const std::uint32_t length = t.filterLength();
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(t.start, length - 20);
    EXPECT_GT(std::uint64_t{t.start} + t.width, length);  // still wraps
}

TEST(TransformResamplingTest, ALongDelayIsNotWrappedAway) {
    // Delay 600 and width 300 at 48 kHz: 1200 and 600 at 96 kHz. A filter of
    // the next power of two above the window alone (1024) would wrap it.
    auto t = makeTransform<float>(48000, 600, 300, 1, 1, {bump(1024, 600, 300, 1.0f)});
    resampleTransform(t, 96000, 0.025 * 96000);
    EXPECT_EQ(t.start, 1200u);
    EXPECT_EQ(t.filterLength(), 2048u);
    EXPECT_LE(std::uint64_t{t.start} + t.width, t.filterLength());
}

TEST(TransformResamplingTest, ResamplerFailuresPassThrough) {
    auto t = makeTransform<float>(8000, 0, 2, 1, 1, {{1, 1}});
    EXPECT_THROW(resampleTransform(t, 8000, 4000), slib::BadStateException);
}

}  // namespace
}  // namespace vell3::strans
