// The per-source formulas: distance models, cone, Doppler, air absorption,
// orientation bases and the encoding gains, against hand-computed values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorl/al_values.h"
#include "quorl/encode_direction.h"
#include "quorl/spatialisation.h"
#include "slib/exceptions.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;

TEST(DistanceGain, Models) {
    struct Case {
        int model;
        float r, m, f, d;
        float expected;
    };
    const Case cases[] = {
        {AL_NONE, 1, 10, 1, 5, 1.0f},
        {AL_INVERSE_DISTANCE, 1, 10, 1, 4, 0.25f},
        {AL_INVERSE_DISTANCE, 2, 10, 0.5f, 6, 0.5f},  // 2 / (2 + 0.5 * 4)
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 2, 0.5f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 1e-20f, 1.0f},  // inside r: clamped to r
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 4, 1, 100, 0.25f},     // beyond m: clamped to m
        {AL_LINEAR_DISTANCE, 1, 11, 1, 6, 0.5f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 20, 0.0f},  // min(d, m) = m
        {AL_LINEAR_DISTANCE, 1, 11, 2, 20, 0.0f},  // negative: silent
        {AL_LINEAR_DISTANCE, 5, 5, 1, 5, 1.0f},    // m = r: 0 / 0
        {AL_LINEAR_DISTANCE, 5, 5, 1, 7, 1.0f},    // m = r, beyond: 0 / 0 again
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 0.5f, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 8.5f, 0.25f},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 3, 8.5f, 0.0f},  // negative: silent
        {AL_LINEAR_DISTANCE_CLAMPED, 5, 5, 1, 9, 1.0f},      // m = r
        {AL_EXPONENT_DISTANCE, 1, 10, 2, 4, 0.0625f},
        {AL_EXPONENT_DISTANCE, 1, 10, 1, 0.0f, 1.0f},  // infinite: 1
        {AL_EXPONENT_DISTANCE_CLAMPED, 2, 8, 1, 100, 0.25f},
        {AL_INVERSE_DISTANCE, 1, 10, 1, 0.0f, 1.0f},  // r / (r - r) = inf
        // Inside the reference distance with a rolloff above 1: a near source plays.
        {AL_INVERSE_DISTANCE, 1, 10, 2, 0.75f, 2.0f},  // 1 / (1 - 0.5)
        {AL_INVERSE_DISTANCE, 1, 10, 2, 0.4f, 1.0f},   // 1 / (1 - 1.2): negative
        {AL_INVERSE_DISTANCE, 1, 10, 2, 0.25f, 1.0f},  // 1 / (1 - 1.5): negative
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(quorl::distanceGain(c.model, c.r, c.m, c.f, c.d), c.expected, 1e-6f)
            << "model " << std::hex << c.model << std::dec << " d " << c.d;
    }
    EXPECT_THROW(quorl::distanceGain(0x1234, 1, 10, 1, 2), slib::IntegrityFailureException);
}

TEST(GainCeiling, SaturatesEveryProductBeforeItMultipliesSamples) {
    const float max = std::numeric_limits<float>::max();
    const struct {
        float gain, expected;
    } cases[] = {
        {0.0f, 0.0f},
        {0.5f, 0.5f},
        {1e5f, 1e5f},
        {quorl::kGainCeiling, quorl::kGainCeiling},
        {1e30f, quorl::kGainCeiling},
        {max, quorl::kGainCeiling},
        {kInf, quorl::kGainCeiling},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorl::saturateGain(c.gain), c.expected) << c.gain;
    }
}

TEST(SourceGeometry, StaysFiniteForEveryFinitePosition) {
    const float max = std::numeric_limits<float>::max();
    const float third = 1.0f / std::sqrt(3.0f);
    const struct {
        float source[3];
        float listener[3];
        bool relative;
        float distance;
        float direction[3];
    } cases[] = {
        {{3, 0, -4}, {0, 0, 0}, false, 5.0f, {0.6f, 0, -0.8f}},
        {{3, 0, -4}, {9, 9, 9}, true, 5.0f, {0.6f, 0, -0.8f}},
        {{1, 1, 1}, {1, 1, 1}, false, 1e-20f, {0, 0, 0}},  // at the listener
        // The difference overflows a float.
        {{max, 0, 0}, {-max, 0, 0}, false, max, {1, 0, 0}},
        {{0, -max, 0}, {0, max, 0}, false, max, {0, -1, 0}},
        {{max, max, max}, {-max, -max, -max}, false, max, {third, third, third}},
        // The difference fits, its square does not.
        {{1e20f, 0, 0}, {0, 0, 0}, false, 1e20f, {1, 0, 0}},
        {{max, max, max}, {0, 0, 0}, true, max, {third, third, third}},
    };
    for (const auto& c : cases) {
        const quorl::SourceGeometry g = quorl::sourceGeometry(c.source, c.listener, c.relative);
        EXPECT_FLOAT_EQ(g.distance, c.distance) << c.source[0] << " " << c.listener[0];
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(g.direction[k], c.direction[k], 1e-6f) << k;
        }
    }
    // Ordinary positions keep the single-precision result bit for bit.
    const float s[3] = {0.3f, -7.1f, 2.9f};
    const float l[3] = {-1.7f, 0.4f, 0.05f};
    const float p[3] = {s[0] - l[0], s[1] - l[1], s[2] - l[2]};
    const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1e-20f;
    const quorl::SourceGeometry g = quorl::sourceGeometry(s, l, false);
    EXPECT_EQ(g.distance, d);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.direction[k], p[k] / d);
    }
    // Positions that are not numbers never get here through the API; they
    // still give a finite result.
    const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    const quorl::SourceGeometry n = quorl::sourceGeometry(nan, l, false);
    EXPECT_TRUE(std::isfinite(n.distance));
    for (float x : n.direction) {
        EXPECT_EQ(x, 0.0f);
    }
}

TEST(Cone, GainAndSolidAngleWeight) {
    // Source at -z facing +z: the listener is straight ahead of it.
    const float toSource[3] = {0, 0, -1};
    const float facing[3] = {0, 0, 2};  // any length
    const float away[3] = {0, 0, -1};
    const float side[3] = {1, 0, 0};
    EXPECT_FLOAT_EQ(quorl::coneGain(toSource, facing, kPi / 4, kPi / 2, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(quorl::coneGain(toSource, away, kPi / 4, kPi / 2, 0.2f), 0.2f);
    // 90 degrees off with inner 45, outer 135: half way, 1 + 0.5 * (0.2 - 1).
    EXPECT_NEAR(quorl::coneGain(toSource, side, kPi / 4, 3 * kPi / 4, 0.2f), 0.6f, 1e-6f);
    // An inner angle above the outer one counts as the outer one.
    EXPECT_FLOAT_EQ(quorl::coneGain(toSource, side, kPi, kPi / 4, 0.3f), 0.3f);
    // A zero direction is omnidirectional.
    const float none[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(quorl::coneGain(toSource, none, 0.1f, 0.2f, 0.0f), 1.0f);
    // Full cones: factor 1 everywhere.
    EXPECT_FLOAT_EQ(quorl::coneGain(toSource, away, kPi, kPi, 0.0f), 1.0f);

    EXPECT_NEAR(quorl::coneSolidAngleWeight(kPi / 4, kPi / 2), 0.32322f, 1e-5f);
    EXPECT_NEAR(quorl::coneSolidAngleWeight(kPi / 2, kPi / 2), 0.5f, 1e-6f);
    EXPECT_NEAR(quorl::coneSolidAngleWeight(kPi, kPi), 1.0f, 1e-6f);
}

TEST(Doppler, ShiftAndClamp) {
    const float c = 343.3f;
    // Listener receding at the speed of sound: nothing reaches it.
    EXPECT_FLOAT_EQ(quorl::dopplerShift(1, 1, c, c, c, 0), 0.0f);
    // Faster than the clamp speed counts as the clamp speed.
    EXPECT_FLOAT_EQ(quorl::dopplerShift(1, 1, c, c, 2 * c, 0), 0.0f);
    // Source approaching at half the speed of sound: an octave up.
    EXPECT_NEAR(quorl::dopplerShift(1, 1, c, c, 0, c / 2), 2.0f, 1e-5f);
    // Receding source.
    EXPECT_NEAR(quorl::dopplerShift(1, 1, c, c, 0, -c), 0.5f, 1e-6f);
    // Source at the clamp speed: zero denominator, finite factor 1.
    const float atClamp = quorl::dopplerShift(1, 1, c, c, 0, c);
    EXPECT_TRUE(std::isfinite(atClamp));
    EXPECT_FLOAT_EQ(atClamp, 1.0f);
    // Doppler factor 0: no shift whatever the speeds.
    EXPECT_FLOAT_EQ(quorl::dopplerShift(0, 1, c, kInf, 100, -100), 1.0f);
    // A clamp speed of 0 (Doppler velocity 0) does not silence a receding source.
    EXPECT_FLOAT_EQ(quorl::dopplerShift(1, 0, c, 0, 0, -50), 1.0f);
    // Non-finite results give 1.
    EXPECT_FLOAT_EQ(quorl::dopplerShift(1, 1, c, c, -kInf, 0), 1.0f);
}

TEST(AirAbsorption, PerMetre) {
    EXPECT_NEAR(quorl::airAbsorptionGainHF(10.0f), 0.94159f, 1e-5f);
    EXPECT_FLOAT_EQ(quorl::airAbsorptionGainHF(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(quorl::airAbsorptionGainHF(-3.0f), 1.0f);
}

TEST(OrientationBasis, DefaultTurnedAndDegenerate) {
    quorl::ListenerBasis basis{};
    const float at[3] = {0, 0, -1};
    const float up[3] = {0, 1, 0};
    ASSERT_TRUE(quorl::makeOrientationBasis(at, up, basis));
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(basis.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-7f) << i;
    }
    // Looking to the left (OpenAL -x): a source on the left ends up in front.
    const float left[3] = {-1, 0, 0};
    ASSERT_TRUE(quorl::makeOrientationBasis(left, up, basis));
    float x, y, z;
    quorl::rotateToListener(basis, 0, 1, 0, &x, &y, &z);  // engine left
    EXPECT_NEAR(x, 1.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);

    const quorl::ListenerBasis before = basis;
    const float zero[3] = {0, 0, 0};
    const float nan[3] = {std::nanf(""), 0, 0};
    const float parallel[3] = {0, 0, -3};
    EXPECT_FALSE(quorl::makeOrientationBasis(zero, up, basis));
    EXPECT_FALSE(quorl::makeOrientationBasis(at, zero, basis));
    EXPECT_FALSE(quorl::makeOrientationBasis(nan, up, basis));
    EXPECT_FALSE(quorl::makeOrientationBasis(at, parallel, basis));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(basis.m[i], before.m[i]);
    }
}

TEST(EncodeDirection, FirstOrderAndHigherOrdersAgree) {
    const vell3::OrderGainTable table1(1);
    const vell3::OrderGainTable table5(5);
    const float e[3] = {0.6f, -0.48f, 0.64f};
    float g1[36];
    float g5[36];
    quorl::encodeDirection(1, e, std::nanf(""), table1, g1);
    quorl::encodeDirection(5, e, std::nanf(""), table5, g5);
    EXPECT_FLOAT_EQ(g1[0], 3.5449078f);
    EXPECT_FLOAT_EQ(g1[1], -6.1399603f * e[1]);
    EXPECT_FLOAT_EQ(g1[2], 6.1399603f * e[2]);
    EXPECT_FLOAT_EQ(g1[3], -6.1399603f * e[0]);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g5[k], g1[k], 1e-6f);
    }
    // Energy of a unit direction: 4 pi (order + 1)^2.
    double sum = 0;
    for (int k = 0; k < 36; ++k) {
        sum += double(g5[k]) * g5[k];
    }
    EXPECT_NEAR(sum, 4 * M_PI * 36, 1e-3 * sum);
    EXPECT_THROW(quorl::encodeDirection(6, e, std::nanf(""), table5, g5),
                 slib::IntegrityFailureException);
}

TEST(EncodeDirection, RadiusRatioFadesHigherOrders) {
    const vell3::OrderGainTable table(3);
    const float e[3] = {1, 0, 0};
    float plain[16];
    float inside[16];
    float far[16];
    quorl::encodeDirection(3, e, std::nanf(""), table, plain);
    quorl::encodeDirection(3, e, 0.0f, table, inside);
    quorl::encodeDirection(3, e, 1e9f, table, far);
    float perOrder[4];
    table.lookup(0.0f, perOrder);
    EXPECT_FLOAT_EQ(inside[0], plain[0] * perOrder[0]);
    for (int k = 1; k < 16; ++k) {
        EXPECT_NEAR(inside[k], 0.0f, 1e-6f) << k;
        EXPECT_FLOAT_EQ(far[k], plain[k]) << k;
    }
}

}  // namespace
