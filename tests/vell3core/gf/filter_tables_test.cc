/*
 * Checks the coefficient tables that map a gain to a ready-made filter, along with the ramp
 * constants prepared beside them. Helper functions evaluate each stored section on the unit circle
 * and compare its amplitude with the gain its index stands for. Calling prepare fills the tables
 * for a sample rate, and the stage calls then rebuild the high or low half for another reference
 * frequency. The remaining tests cover the fixed end entries, the mapping from gain to index and
 * the refusal of unusable rates.
 */
#include "vell3core/gf/filter_tables.h"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

using vell3::gf::FilterTables;

// Amplitudes evaluated in double precision from the stored float
// coefficients, independently of the kernel.
double firstOrderLowPass(const vell3::gf::FirstOrderCoefficients& k, double f, double fs) {
    // z stands for a delay of one sample at frequency f. At 5000 Hz and a rate of 48000 Hz its
    // angle is about -0.654 radians; at 0 Hz z is 1, and at half the rate it is -1.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / fs);
    return std::abs(static_cast<double>(k.c0) / (1.0 - static_cast<double>(k.c1) * z));
}

double firstOrderHighPass(const vell3::gf::FirstOrderCoefficients& k, double f, double fs) {
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / fs);
    // The high pass is the input minus a one-pole low pass. At 0 Hz it cancels only if c0 equals 1
    // - c1, which the checks at 0 Hz rely on.
    return std::abs(1.0 - static_cast<double>(k.c0) / (1.0 - static_cast<double>(k.c1) * z));
}

double secondOrder(const vell3::gf::SecondOrderCoefficients& k, double f, double fs, bool lowPass) {
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / fs);
    // These are (1 + z) squared and (1 - z) squared. The first vanishes at half the sample rate
    // and the second at 0 Hz, whatever the coefficients are, as long as the denominator is not
    // zero there.
    const std::complex<double> numerator = lowPass ? 1.0 + 2.0 * z + z * z : 1.0 - 2.0 * z + z * z;
    return std::abs(static_cast<double>(k.b0) * numerator /
                    (1.0 + static_cast<double>(k.a1) * z + static_cast<double>(k.a2) * z * z));
}

// Entry i is designed for the middle of its step on a square-root scale. Entry 512, for example,
// stands for (512.5 / 1024) squared, about 0.2505.
double designGain(int i) { return ((i + 0.5) / 1024.0) * ((i + 0.5) / 1024.0); }

TEST(FilterTables, EveryEntryHasItsAmplitudeAtTheReference) {
    for (double fs : {44100.0, 48000.0}) {
        FilterTables t;
        t.prepare(fs, false);
        // Entries 0 and 1024 hold fixed values rather than designed ones, so the loop covers 1 to
        // 1023.
        for (int i = 1; i < 1024; ++i) {
            const double G = designGain(i);
            ASSERT_NEAR(firstOrderLowPass(t.hf1[i], 5000.0, fs), G, 2e-5) << fs << " hf1 " << i;
            ASSERT_NEAR(firstOrderLowPass(t.hf1[i], 0.0, fs), 1.0, 1e-6) << fs << " hf1 " << i;
            ASSERT_NEAR(firstOrderHighPass(t.lf1[i], 250.0, fs), G, 2e-4) << fs << " lf1 " << i;
            ASSERT_NEAR(firstOrderHighPass(t.lf1[i], 0.0, fs), 0.0, 1e-6) << fs << " lf1 " << i;
            // The second-order sections skip the tangent pre-warping, so their
            // amplitude at the reference is only near G.
            ASSERT_NEAR(secondOrder(t.hf2[i], 5000.0, fs, true), G, 0.035) << fs << " hf2 " << i;
            ASSERT_NEAR(secondOrder(t.hf2[i], fs / 2, fs, true), 0.0, 1e-6) << fs << " hf2 " << i;
            ASSERT_NEAR(secondOrder(t.lf2[i], 250.0, fs, false), G, 0.02) << fs << " lf2 " << i;
            ASSERT_NEAR(secondOrder(t.lf2[i], 0.0, fs, false), 0.0, 1e-6) << fs << " lf2 " << i;
            ASSERT_NEAR(secondOrder(t.lf2[i], fs / 2, fs, false), 1.0, 1e-5) << fs << " lf2 " << i;
        }
    }
}

TEST(FilterTables, SecondOrderSectionsStayStableWithUnityDcAtEveryRate) {
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        FilterTables t;
        t.prepare(fs, false);
        for (int i = 1; i < 1024; ++i) {
            for (const auto* table : {&t.hf2, &t.lf2}) {
                const auto& k = (*table)[i];
                // Stability triangle of 1 + a1 z^-1 + a2 z^-2.
                ASSERT_GT(1.0 + k.a1 + static_cast<double>(k.a2), 0.0) << fs << " " << i;
                ASSERT_GT(1.0 - k.a1 + static_cast<double>(k.a2), 0.0) << fs << " " << i;
                ASSERT_LT(std::fabs(k.a2), 1.0f) << fs << " " << i;
            }
            // At 0 Hz the low-pass numerator is 4, so unity gain means that 4 * b0 equals 1 + a1 +
            // a2.
            ASSERT_NEAR(secondOrder(t.hf2[i], 0.0, fs, true), 1.0, 1e-6) << fs << " hf2 " << i;
        }
    }
}

TEST(FilterTables, EndEntriesAreFixed) {
    FilterTables t;
    t.prepare(48000.0, false);
    // Entry 0 must silence the signal: a low pass does so with c0 = 0, and the high pass with c0 =
    // 1, since 1 - 1 = 0. Entry 1024 must pass the input unchanged, which swaps the two values.
    EXPECT_EQ(t.hf1[0].c0, 0.0f);
    EXPECT_EQ(t.hf1[0].c1, 0.0f);
    EXPECT_EQ(t.hf1[1024].c0, 1.0f);
    EXPECT_EQ(t.hf1[1024].c1, 0.0f);
    EXPECT_EQ(t.lf1[0].c0, 1.0f);
    EXPECT_EQ(t.lf1[0].c1, 0.0f);
    EXPECT_EQ(t.lf1[1024].c0, 0.0f);
    EXPECT_EQ(t.lf1[1024].c1, 0.0f);
    for (const auto* table : {&t.hf2, &t.lf2}) {
        EXPECT_EQ((*table)[0].b0, 0.0f);
        EXPECT_EQ((*table)[0].a1, 0.0f);
        EXPECT_EQ((*table)[1024].b0, 1.0f);
        EXPECT_EQ((*table)[1024].a2, 0.0f);
    }
}

TEST(FilterTables, RampConstantsFollowTheRate) {
    struct Case {
        double fs;
        int block;
        float up;
    };
    // The block sizes match the rate divided by 10000 and rounded, but at least 1: 48000 gives 4.8
    // and so 5, while 1000 gives 0.1 and so 1. An up value of 0 means the case has no literal to
    // compare and relies on the formula below.
    const Case cases[] = {
        {48000.0, 5, 1.0242752f}, {44100.0, 4, 0.0f},      {8000.0, 1, 0.0f},
        {192000.0, 19, 0.0f},     {1000.0, 1, 1.2589254f},
    };
    for (const Case& c : cases) {
        FilterTables t;
        t.prepare(c.fs, true);
        EXPECT_EQ(t.rampBlock, c.block) << c.fs;
        if (c.up != 0.0f) {
            EXPECT_NEAR(t.rampUp, c.up, 2e-7) << c.fs;
        }
        // The step grows with the block, so the gain changes by 2000 dB per second at any rate. At
        // 48000 Hz a block of 5 gives 10 to the power 500 / 48000, about 1.02428.
        EXPECT_NEAR(t.rampUp, std::pow(10.0, 100.0 * c.block / c.fs), 2e-7) << c.fs;
        EXPECT_FLOAT_EQ(t.rampDown * t.rampUp, 1.0f);
        EXPECT_EQ(t.rampFloor, 0.001f);
        EXPECT_EQ(t.hfReference, 5000.0f);
        EXPECT_EQ(t.lfReference, 250.0f);
    }
}

TEST(FilterTables, StagesRebuildForOtherReferences) {
    const double fs = 44100.0;
    FilterTables t;
    t.prepare(fs, true);
    t.prepareHighStage(8000.0, true, fs);
    t.prepareLowStage(100.0, true, fs);
    EXPECT_EQ(t.hfReference, 8000.0f);
    EXPECT_EQ(t.lfReference, 100.0f);
    for (int i : {1, 200, 512, 1000, 1023}) {
        EXPECT_NEAR(firstOrderLowPass(t.hf1[i], 8000.0, fs), designGain(i), 2e-5);
        EXPECT_NEAR(firstOrderHighPass(t.lf1[i], 100.0, fs), designGain(i), 5e-4);
    }
    // References near and above Nyquist (a reverb at a low rate) still give
    // finite, stable coefficients.
    t.prepareHighStage(20000.0, false, 8000.0);
    t.prepareLowStage(1000.0, false, 8000.0);
    for (int i = 0; i < FilterTables::kEntries; ++i) {
        // A magnitude of c1 below 1 keeps the single pole inside the unit circle. The second-order
        // entries are checked here only for being finite.
        ASSERT_TRUE(std::isfinite(t.hf1[i].c1) && std::fabs(t.hf1[i].c1) < 1.0f) << i;
        ASSERT_TRUE(std::isfinite(t.lf1[i].c1) && std::fabs(t.lf1[i].c1) < 1.0f) << i;
        ASSERT_TRUE(std::isfinite(t.hf2[i].a1) && std::isfinite(t.lf2[i].a2)) << i;
    }
}

TEST(FilterTables, HighPassDesignHasNoSingularity) {
    // At 48000 Hz and 250 Hz the textbook quotient is 0 / 0 near G^2 = 2 - 2c;
    // every neighbouring entry still meets its amplitude.
    const double fs = 48000.0;
    FilterTables t;
    t.prepare(fs, true);
    const double c = std::cos(2.0 * M_PI * 250.0 / fs);
    // This inverts the index scale: G is about (i / 1024) squared, so i is 1024 times the fourth
    // root of 2 - 2c. Here that is about 185.2, so entries 182 to 188 are checked.
    const int singular = static_cast<int>(1024.0 * std::sqrt(std::sqrt(2.0 - 2.0 * c)));
    for (int i = singular - 3; i <= singular + 3; ++i) {
        EXPECT_NEAR(firstOrderHighPass(t.lf1[i], 250.0, fs), designGain(i), 1e-5) << i;
    }
}

TEST(FilterTables, EntryOfAGain) {
    struct Case {
        float gain;
        int entry;
    };
    // The index is 1024 times the square root of the gain, rounded down: 0.999 gives about 1023.49
    // and so 1023. Negative gains and NaN land on 0, and gains above 1 stop at 1024. A design gain
    // lies mid-step, so float rounding cannot push it into a neighbouring entry.
    const Case cases[] = {
        {0.0f, 0},          {-0.0f, 0},
        {-1.0f, 0},         {1.0f, 1024},
        {4.0f, 1024},       {0.25f, 512},
        {0.999f, 1023},     {static_cast<float>(designGain(700)), 700},
        {std::nanf(""), 0}, {INFINITY, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterTables::entryFor(c.gain), c.entry) << c.gain;
    }
}

TEST(FilterTables, RatesMustBePositiveAndFinite) {
    FilterTables t;
    // Infinity passes a test for being positive, and NaN fails every ordered comparison, so these
    // two need more than a check for rates of zero or less.
    for (double fs : {0.0, -48000.0, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_THROW(t.prepare(fs, true), slib::BadParameterException) << fs;
    }
}

}  // namespace
