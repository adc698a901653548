/*
 * Checks the spherical harmonic gains of orders 2 to 5 for a unit direction, which must equal 4 pi
 * times the orthonormal real harmonics. The reference is a harmonic table evaluated in double,
 * backed by identities and closed forms. An order writes (order + 1)^2 floats, with degree l and
 * order m at index l(l + 1) + m. Lower orders must be bit-exact prefixes of order 5, so the tests
 * that look at order 5 alone speak for the others too.
 */
#include "vell3core/encoding/sh_gains.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/spherical_harmonics.h"

namespace {

constexpr double kFourPi = 4.0 * 3.141592653589793;

using GainFunction = void (*)(float*, float, float, float);

struct OrderCase {
    int order;
    GainFunction compute;
};

const OrderCase kOrders[] = {
    {2, vell3::computeShGainsOrder2},
    {3, vell3::computeShGainsOrder3},
    {4, vell3::computeShGainsOrder4},
    {5, vell3::computeShGainsOrder5},
};

struct Direction {
    float x, y, z;
};

// Scaling three independent normal values to unit length spreads directions evenly over the
// sphere, and the fixed seed makes runs repeatable. Vectors too short to divide by are drawn
// again. The result holds n + 4 directions.
std::vector<Direction> randomUnitDirections(int n) {
    std::mt19937 rng(20261217);
    std::normal_distribution<double> normal;
    std::vector<Direction> out;
    while (static_cast<int>(out.size()) < n) {
        const double x = normal(rng), y = normal(rng), z = normal(rng);
        const double r = std::sqrt(x * x + y * y + z * z);
        if (r > 1e-6) {
            out.push_back(
                {static_cast<float>(x / r), static_cast<float>(y / r), static_cast<float>(z / r)});
        }
    }
    // The poles and the axes, where the azimuth is degenerate or the
    // Legendre argument is at its ends.
    out.push_back({0, 0, 1});
    out.push_back({0, 0, -1});
    out.push_back({1, 0, 0});
    out.push_back({0, -1, 0});
    return out;
}

TEST(ShGains, AgreeWithFourPiTimesTheOrthonormalHarmonics) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(36, table);
    for (const Direction& d : randomUnitDirections(1000)) {
        // Components rounded to float leave the length slightly off 1, so the reference divides by
        // it in double to keep the Legendre argument between -1 and 1. At the poles atan2 gives
        // azimuth 0, but any azimuth would do, since harmonics with m other than 0 vanish there.
        const double r = std::sqrt(double{d.x} * d.x + double{d.y} * d.y + double{d.z} * d.z);
        const double azimuth = std::atan2(double{d.y}, double{d.x});
        const double legendreArgument = d.z / r;
        for (const OrderCase& c : kOrders) {
            const int channels = (c.order + 1) * (c.order + 1);
            float gains[36];
            c.compute(gains, d.x, d.y, d.z);
            for (int i = 0; i < channels; ++i) {
                const double expected = kFourPi * table[i].evaluate(azimuth, legendreArgument);
                ASSERT_NEAR(gains[i], expected, 1e-5)
                    << "order " << c.order << " ACN " << i << " at " << d.x << ", " << d.y << ", "
                    << d.z;
            }
        }
    }
}

TEST(ShGains, LowerOrdersAreExactPrefixesOfHigherOnes) {
    for (const Direction& d : randomUnitDirections(50)) {
        float full[36];
        vell3::computeShGainsOrder5(full, d.x, d.y, d.z);
        for (const OrderCase& c : kOrders) {
            float gains[36];
            c.compute(gains, d.x, d.y, d.z);
            for (int i = 0; i < (c.order + 1) * (c.order + 1); ++i) {
                ASSERT_EQ(gains[i], full[i]) << "order " << c.order << " ACN " << i;
            }
        }
    }
}

TEST(ShGains, WritesExactlyItsChannels) {
    for (const OrderCase& c : kOrders) {
        // One element more than order 5 fills, so even the longest form has a guard value, at
        // index 36; for order 2 the guards start at index 9.
        float gains[37];
        for (float& g : gains) {
            g = -1234.0f;
        }
        c.compute(gains, 0.6f, 0.0f, 0.8f);
        const int channels = (c.order + 1) * (c.order + 1);
        for (int i = channels; i < 37; ++i) {
            EXPECT_EQ(gains[i], -1234.0f) << "order " << c.order << " wrote " << i;
        }
    }
}

TEST(ShGains, SquaredGainsSumToFourPiTimesTheChannelCount) {
    for (const Direction& d : randomUnitDirections(200)) {
        for (const OrderCase& c : kOrders) {
            float gains[36];
            c.compute(gains, d.x, d.y, d.z);
            const int channels = (c.order + 1) * (c.order + 1);
            double sum = 0.0;
            for (int i = 0; i < channels; ++i) {
                sum += double{gains[i]} * gains[i];
            }
            // By the addition theorem the squared orthonormal harmonics of degree l sum to (2l +
            // 1) / (4 pi) in any direction. With the 4 pi scale, all degrees up to L give 4 pi (L
            // + 1)^2, about 113.1 for order 2.
            EXPECT_NEAR(sum, kFourPi * channels, 2e-4 * channels) << "order " << c.order;
        }
    }
}

TEST(ShGains, StraightAhead) {
    float g[36];
    vell3::computeShGainsOrder5(g, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(g[0], 3.5449078f);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_EQ(g[2], 0.0f);
    // This is -sqrt(12 pi); the harmonics carry a minus sign for odd m, so the positive x axis has
    // a negative gain.
    EXPECT_FLOAT_EQ(g[3], -6.1399603f);
    EXPECT_FLOAT_EQ(g[6], -3.9633274f);
    EXPECT_FLOAT_EQ(g[8], 6.864684f);
}

TEST(ShGains, OverheadHasOnlyZonalChannels) {
    float g[36];
    vell3::computeShGainsOrder5(g, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(g[2], 6.1399603f);
    // The closed form gives 11.889982 - 3.9633274 here, which equals sqrt(20 pi).
    EXPECT_FLOAT_EQ(g[6], 7.9266546f);
    for (int l = 0; l <= 5; ++l) {
        for (int m = -l; m <= l; ++m) {
            const int i = l * (l + 1) + m;
            if (m != 0) {
                EXPECT_EQ(g[i], 0.0f) << "ACN " << i;
            } else {
                // A zonal harmonic at the pole: sqrt(4 pi (2l + 1)).
                EXPECT_NEAR(g[i], std::sqrt(kFourPi * (2 * l + 1)), 1e-5) << "ACN " << i;
            }
        }
    }
}

TEST(ShGains, ClosedFormsOfTheFirstDegrees) {
    // The squares 0.2304, 0.36 and 0.4096 add up to 1. The components differ in size and y is
    // negative, so a swapped axis or a lost sign changes a gain.
    const float x = 0.48f, y = -0.6f, z = 0.64f;
    float g[36];
    vell3::computeShGainsOrder5(g, x, y, z);
    EXPECT_FLOAT_EQ(g[1], -6.1399603f * y);
    EXPECT_FLOAT_EQ(g[2], 6.1399603f * z);
    EXPECT_FLOAT_EQ(g[3], -6.1399603f * x);
    EXPECT_FLOAT_EQ(g[4], 13.729368f * x * y);
    EXPECT_FLOAT_EQ(g[5], -13.729368f * y * z);
    EXPECT_FLOAT_EQ(g[6], 11.889982f * z * z - 3.9633274f);
    EXPECT_FLOAT_EQ(g[7], -13.729368f * x * z);
    EXPECT_FLOAT_EQ(g[8], 6.864684f * (x * x - y * y));
    // The bracket is -0.41472 + 0.216 = -0.19872, which makes the gain about 1.4735.
    EXPECT_NEAR(g[9], -7.4147064f * (3 * x * x * y - y * y * y), 1e-5);
    // The same gain built from the ACN 8 gain: -14.829412 y^3 - 3.2403703 y g8.
    EXPECT_NEAR(g[9], -14.829412f * y * y * y - 3.2403703f * y * g[8], 1e-5);
}

}  // namespace
