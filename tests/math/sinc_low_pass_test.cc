/*
 * Checks the windowed-sinc low-pass design both by its taps and by its measured frequency
 * response. Each test sizes a filter with initSincLowPass and, where it needs coefficients, calls
 * designSincLowPass with a cutoff in Hz. The window field is Blackman after the first call, so a
 * test that wants another window changes it between the two calls. The response helper turns the
 * finished taps into a gain at one frequency, and the decibel helper makes stop-band levels
 * comparable.
 */
#include "math/sinc_low_pass.h"

#include <cmath>
#include <complex>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using hcml::SincLowPassFilter;

// Magnitude response of the taps at frequency f for sample rate fs.
double response(const SincLowPassFilter& filter, double f, double fs) {
    std::complex<double> sum = 0;
    for (std::uint32_t i = 0; i < filter.taps.getLength(); ++i) {
        // Tap i is turned by -2*pi*f/fs*i radians. At f = 0 each factor is 1 and the sum is the DC
        // gain; at f = fs/2 the factors alternate between 1 and -1.
        sum += static_cast<double>(filter.taps[i]) * std::polar(1.0, -2 * M_PI * f / fs * i);
    }
    return std::abs(sum);
}

double decibels(double x) { return 20 * std::log10(x); }

TEST(SincLowPass, InitSizesTheDesign) {
    SincLowPassFilter filter;
    hcml::initSincLowPass(80, filter, 48000.0);
    EXPECT_EQ(filter.window, SincLowPassFilter::kBlackman);
    EXPECT_EQ(filter.order, 160);
    EXPECT_EQ(filter.taps.getLength(), 161u);
    EXPECT_EQ(filter.inverseRate, static_cast<float>(1.0 / 48000.0));
    EXPECT_EQ(filter.history.getSize(), 256u);  // the power of two above 160
    for (std::uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(filter.history.getBuffer()[i], 0.0f);
    }
    // Sizes a filter that already holds order 160, so init has to work over earlier state. 64
    // gives order 128, itself a power of two and so the edge case of the rounding.
    hcml::initSincLowPass(64, filter, 48000.0);
    EXPECT_EQ(filter.history.getSize(), 256u);  // above 128, not 128 itself
}

TEST(SincLowPass, BlackmanDesignIsSymmetricUnitGainLowPass) {
    SincLowPassFilter filter;
    hcml::initSincLowPass(80, filter, 48000.0);
    hcml::designSincLowPass(filter, 6000.0f);
    const std::uint32_t n = filter.taps.getLength();
    float sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        sum += filter.taps[i];
        // Taps that mirror each other around the centre tap 80 agree, which gives a linear phase:
        // a delay of 80 samples at each frequency.
        EXPECT_NEAR(filter.taps[i], filter.taps[n - 1 - i], 1e-7) << i;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_NEAR(filter.taps[0], 0.0f, 1e-9);  // the window is 0 at both ends
    EXPECT_NEAR(filter.taps[160], 0.0f, 1e-9);
    EXPECT_NEAR(response(filter, 0, 48000), 1.0, 1e-6);
    EXPECT_NEAR(response(filter, 2000, 48000), 1.0, 1e-3);
    EXPECT_NEAR(response(filter, 6000, 48000), 0.5, 0.05);  // -6 dB at the cutoff
    for (double f = 8500; f <= 24000; f += 250) {
        EXPECT_LT(decibels(response(filter, f, 48000)), -70.0) << f;
    }
}

TEST(SincLowPass, HammingAndNoWindow) {
    SincLowPassFilter hamming;
    hcml::initSincLowPass(80, hamming, 48000.0);
    hamming.window = SincLowPassFilter::kHamming;
    hcml::designSincLowPass(hamming, 6000.0f);
    SincLowPassFilter plain;
    hcml::initSincLowPass(80, plain, 48000.0);
    plain.window = 0;
    hcml::designSincLowPass(plain, 6000.0f);

    // Hamming: unit DC gain and below -45 dB in the stop band; no window: the
    // truncated sinc, whose stop band stays above that.
    EXPECT_NEAR(response(hamming, 0, 48000), 1.0, 1e-6);
    EXPECT_NEAR(response(plain, 0, 48000), 1.0, 1e-6);
    double hammingWorst = -1000;
    double plainWorst = -1000;
    for (double f = 8000; f <= 24000; f += 100) {
        hammingWorst = std::max(hammingWorst, decibels(response(hamming, f, 48000)));
        plainWorst = std::max(plainWorst, decibels(response(plain, f, 48000)));
    }
    EXPECT_LT(hammingWorst, -45.0);
    // The unwindowed design has to miss the bound that Hamming meets; otherwise the window field
    // would have had no visible effect on the taps.
    EXPECT_GT(plainWorst, -45.0);
}

// Argument 0 gives order 0 and one tap, and 1 is the smallest power of two above 0. Unit DC gain
// then fixes the tap at 1 whatever the cutoff.
TEST(SincLowPass, SingleTapIsUnitGain) {
    SincLowPassFilter filter;
    hcml::initSincLowPass(0, filter, 48000.0);
    EXPECT_EQ(filter.taps.getLength(), 1u);
    EXPECT_EQ(filter.history.getSize(), 1u);
    hcml::designSincLowPass(filter, 1000.0f);
    EXPECT_EQ(filter.taps[0], 1.0f);
}

}  // namespace
