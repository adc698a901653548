/*
 * Checks a cascade of second-order filter sections, where each section's output feeds the next and
 * each keeps two past values, w1 and w2. Simple coefficients give results that can be worked out
 * by hand; equalizer sections are compared with a double-precision model. The remaining tests
 * cover what happens to the states: cleared on construction and reset, and set to zero when they
 * become tiny. Coefficients must be set before process() is called.
 */
#include "math/fixed_cascade_processor.h"

#include <cfloat>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

using Cascade = hcml::dsp::FixedCascadeProcessor<float, 3>;

constexpr double kPi = 3.141592653589793;

struct Coefficients {
    double b0, b1, b2, a1, a2;
};

// A peaking equalizer section (the audio-EQ cookbook form), normalised so
// that a0 = 1.
Coefficients peaking(double frequency, double gainDb, double q, double sampleRate) {
    // Dividing by 40 rather than 20 gives the square root of the amplitude gain, because numerator
    // and denominator each supply one factor at the centre frequency. For 6 dB, a is about 1.41
    // and the gain there about 2.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * kPi * frequency / sampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double a0 = 1 + alpha / a;
    return {(1 + alpha * a) / a0, -2 * std::cos(w0) / a0, (1 - alpha * a) / a0,
            -2 * std::cos(w0) / a0, (1 - alpha / a) / a0};
}

void setSection(Cascade& c, int i, const Coefficients& k) {
    c.sections[i].b0 = static_cast<float>(k.b0);
    c.sections[i].b1 = static_cast<float>(k.b1);
    c.sections[i].b2 = static_cast<float>(k.b2);
    c.sections[i].a1 = static_cast<float>(k.a1);
    c.sections[i].a2 = static_cast<float>(k.a2);
}

void setAll(Cascade& c, float b0, float b1, float b2, float a1, float a2) {
    for (int i = 0; i < 3; ++i) {
        // The initializer follows the member order w1, w2, a1, a2, b1, b2, b0, so b0 comes last
        // and the states are zeroed as well.
        c.sections[i] = {0, 0, a1, a2, b1, b2, b0};
    }
}

TEST(FixedCascadeProcessor, ConstructionClearsTheStates) {
    Cascade c;
    for (const auto& s : c.sections) {
        EXPECT_EQ(s.w1, 0.0f);
        EXPECT_EQ(s.w2, 0.0f);
    }
}

TEST(FixedCascadeProcessor, UnitSectionsPassTheInputUnchanged) {
    Cascade c;
    setAll(c, 1, 0, 0, 0, 0);
    for (float x : {0.25f, -1.5f, 3e-3f, 0.0f, 12345.0f}) {
        EXPECT_EQ(c.process(x), x);
    }
}

// Feedback is subtracted, so a1 = -1 gives w = x + w1, a running sum: 1, 3, 3.5, 3.25. These
// values are exact in binary, which allows comparison for equality.
TEST(FixedCascadeProcessor, FeedbackOfMinusOneAccumulates) {
    hcml::dsp::FixedCascadeProcessor<float, 1> c;
    c.sections[0] = {0, 0, -1.0f, 0, 0, 0, 1.0f};
    float expected = 0;
    for (float x : {1.0f, 2.0f, 0.5f, -0.25f}) {
        expected += x;
        EXPECT_EQ(c.process(x), expected);
        EXPECT_EQ(c.sections[0].w1, expected);
    }
}

TEST(FixedCascadeProcessor, MatchesADoublePrecisionDirectFormIIReference) {
    const Coefficients k[3] = {peaking(1000, 6, 0.7, 48000), peaking(3000, -9, 2.0, 48000),
                               peaking(9000, 4, 1.0, 48000)};
    Cascade c;
    for (int i = 0; i < 3; ++i) {
        setSection(c, i, k[i]);
    }
    // The reference uses the same (float) coefficients in double precision.
    double w1[3] = {0, 0, 0}, w2[3] = {0, 0, 0};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    double worst = 0;
    for (int n = 0; n < 20000; ++n) {
        const float x = noise(rng);
        double v = x;
        for (int i = 0; i < 3; ++i) {
            const auto& s = c.sections[i];
            // The new w needs both old states, and y needs them too, so the shift into w2 and w1
            // comes last, with w2 first.
            const double w = v - double{s.a1} * w1[i] - double{s.a2} * w2[i];
            const double y = double{s.b1} * w1[i] + double{s.b2} * w2[i] + double{s.b0} * w;
            w2[i] = w1[i];
            w1[i] = w;
            v = y;
        }
        worst = std::fmax(worst, std::fabs(c.process(x) - v));
    }
    EXPECT_LT(worst, 1e-5);
}

// The first call computes 0.5 * 1e-30 = 5e-31, which is still a normal float yet is stored as
// zero. The old w1 moves to w2 unflushed, so w2 reaches zero only on the second call.
TEST(FixedCascadeProcessor, TinyStatesAreFlushedToZero) {
    hcml::dsp::FixedCascadeProcessor<float, 1> c;
    c.sections[0] = {1e-30f, 0, -0.5f, 0, 0, 0, 1.0f};
    c.process(0.0f);
    EXPECT_EQ(c.sections[0].w1, 0.0f);
    EXPECT_EQ(c.sections[0].w2, 1e-30f);
    c.process(0.0f);
    EXPECT_EQ(c.sections[0].w2, 0.0f);
}

TEST(FixedCascadeProcessor, ADecayingResonanceNeverLeavesDenormalStates) {
    Cascade c;
    for (int i = 0; i < 3; ++i) {
        setSection(c, i, peaking(100, 12, 8.0, 48000));
    }
    // One impulse excites the sections; from then on the input is zero and only feedback drives
    // the states.
    c.process(1.0f);
    for (int n = 0; n < 200000; ++n) {
        const float y = c.process(0.0f);
        ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << n;
        for (const auto& s : c.sections) {
            ASSERT_NE(std::fpclassify(s.w1), FP_SUBNORMAL) << n;
        }
    }
}

TEST(FixedCascadeProcessor, ResetClearsStatesAndKeepsCoefficients) {
    Cascade c;
    setAll(c, 0.5f, 0.25f, 0.125f, -0.5f, 0.1f);
    c.process(1.0f);
    c.reset();
    EXPECT_EQ(c.sections[2].w1, 0.0f);
    EXPECT_EQ(c.sections[2].b0, 0.5f);
    // With empty states only the b0 factors count: 0.5 * 0.5 * 0.5 = 0.125. A leftover state would
    // change this.
    EXPECT_EQ(c.process(1.0f), 0.125f);
}

}  // namespace
