/*
 * Checks associated Legendre values, the real spherical harmonics built on them, and the tables
 * that hold the harmonics in ACN order. A harmonic needs its degree and order set and then
 * normalise() before evaluate(), whose arguments are the azimuth and the Legendre argument in [-1,
 * 1], not a polar angle. Single values are pinned first; the last test then integrates each pair
 * of harmonics over the sphere, which checks the norms, the signs of the orders and the table
 * together.
 */
#include "math/spherical_harmonics.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.141592653589793;

TEST(AssociatedLegendre, PinnedValues) {
    struct Case {
        int l, m;
        double x, value;
    };
    const Case cases[] = {
        {0, 0, 0.3, 1.0},
        {0, 0, -1.0, 1.0},
        {1, 0, 0.5, 0.5},
        {1, 1, 0.0, -1.0},    // Condon-Shortley phase
        {2, 0, 0.5, -0.125},  // (3x^2 - 1) / 2
        {2, 1, 0.5, -3 * 0.5 * std::sqrt(0.75)},
        {2, 2, 0.5, 3 * 0.75},
        {3, 3, 0.0, -15.0},
        {5, 0, 1.0, 1.0},
        {1, 2, 0.5, 0.0},  // l < m
        {3, 5, 0.2, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(hcml::associatedLegendre(c.l, c.m, c.x), c.value, 1e-15)
            << "P(" << c.l << ", " << c.m << ", " << c.x << ")";
    }
}

// For m > 0 the function has a factor (1 - x^2)^(m/2); at x = 1.5 that is a root of -1.25, so the
// result is NaN rather than a clamped value.
TEST(AssociatedLegendre, OutsideTheIntervalIsNaNOnceMIsPositive) {
    EXPECT_TRUE(std::isnan(hcml::associatedLegendre(2, 1, 1.5)));
}

hcml::RealSphericalHarmonic harmonic(int l, int m) {
    hcml::RealSphericalHarmonic h;
    h.degree = l;
    h.order = m;
    h.normalise();
    return h;
}

TEST(RealSphericalHarmonic, PinnedValues) {
    // Degree 0 is the constant 1 / sqrt(4*pi), so the arguments must not matter and the comparison
    // can be exact.
    EXPECT_EQ(harmonic(0, 0).evaluate(1.234, -0.3), 0.28209479177387814);
    EXPECT_NEAR(harmonic(1, 1).evaluate(0.0, 0.0), -0.4886025119029199, 1e-15);
    // Negative orders go with the sine of the azimuth and positive ones with the cosine. Order -1
    // therefore peaks at pi/2, where order 1 is zero, and both carry the same negative sign.
    EXPECT_NEAR(harmonic(1, -1).evaluate(kPi / 2, 0.0), -0.4886025119029199, 1e-15);
    EXPECT_NEAR(harmonic(1, 0).evaluate(0.7, 1.0), 0.4886025119029199, 1e-15);
    // sqrt(2 * 5 / (4*pi) * 0! / 4!) = 0.18209. The norm depends on |m|, so both signs of the
    // order share it.
    EXPECT_NEAR(harmonic(2, 2).norm, 0.18209140509867985, 1e-15);
    EXPECT_NEAR(harmonic(2, -2).norm, 0.18209140509867985, 1e-15);
}

TEST(RealSphericalHarmonic, DefaultHasDegreeMinusOne) {
    hcml::RealSphericalHarmonicTable table;
    table.resize(3);
    for (const auto& h : table) {
        EXPECT_EQ(h.degree, -1);
    }
}

TEST(MakeACNHarmonics, DegreesAndOrdersInACNOrder) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(36, table);
    ASSERT_EQ(table.getCount(), 36u);
    for (std::uint32_t i = 0; i < 36; ++i) {
        const int l = table[i].degree;
        const int m = table[i].order;
        // Degree l takes the indices l*l to l*l + 2*l. Index 35 gives l = 5, m = 5, so 36 entries
        // end exactly on a complete degree.
        EXPECT_EQ(static_cast<std::uint32_t>(l * (l + 1) + m), i);
        EXPECT_LE(std::abs(m), l);
        EXPECT_EQ(table[i].norm, harmonic(l, m).norm) << i;
    }
    EXPECT_EQ(table[35].degree, 5);
    EXPECT_EQ(table[35].order, 5);
}

TEST(MakeACNHarmonics, SmallTables) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(5, table);
    ASSERT_EQ(table.getCount(), 5u);
    // A count may stop inside a degree: index 4 is 2 * 3 - 2, the first of the five entries of
    // degree 2.
    EXPECT_EQ(table[4].degree, 2);
    EXPECT_EQ(table[4].order, -2);
    hcml::makeACNHarmonics(0, table);
    EXPECT_EQ(table.getCount(), 0u);
}

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on the
// Legendre polynomial of degree n.
void gaussLegendre(int n, std::vector<double>& nodes, std::vector<double>& weights) {
    nodes.assign(n, 0.0);
    weights.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // A starting point close to root i, counted down from the largest, so that Newton's method
        // settles on a different root for each i. For n = 12 and i = 0 it is cos(0.1885) = 0.982.
        double x = std::cos(kPi * (i + 0.75) / (n + 0.5));
        double dp = 0.0;
        // The cap ends the search even if rounding keeps the step from falling below 1e-16.
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1.0;
            double p1 = x;
            for (int k = 2; k <= n; ++k) {
                // Three-term recurrence; k = 2 gives (3x^2 - 1) / 2. After the loop p1 has degree
                // n and p0 degree n - 1, the pair the derivative below needs.
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (x * p1 - p0) / (x * x - 1.0);
            const double step = p1 / dp;
            x -= step;
            if (std::fabs(step) < 1e-16) {
                break;
            }
        }
        nodes[i] = x;
        weights[i] = 2.0 / ((1.0 - x * x) * dp * dp);
    }
}

TEST(MakeACNHarmonics, DegreesZeroToFiveAreOrthonormal) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(36, table);
    // Exact for these band-limited products: 12 Gauss-Legendre nodes in the
    // Legendre argument and 24 equally spaced azimuths.
    std::vector<double> nodes, weights;
    // Products that survive the azimuth sum are polynomials of degree at most 10 in the Legendre
    // argument, and 12 nodes are exact up to degree 23. Azimuth frequencies reach at most 10,
    // below the 24 samples per turn.
    gaussLegendre(12, nodes, weights);
    const int azimuths = 24;
    std::vector<double> gram(36 * 36, 0.0);
    std::vector<double> y(36);
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        for (int k = 0; k < azimuths; ++k) {
            const double phi = 2 * kPi * k / azimuths;
            // The node weights sum to 2 and the azimuth steps to 2*pi, so w sums to 4*pi, the area
            // of the unit sphere.
            const double w = weights[a] * 2 * kPi / azimuths;
            for (int i = 0; i < 36; ++i) {
                y[i] = table[i].evaluate(phi, nodes[a]);
            }
            for (int i = 0; i < 36; ++i) {
                for (int j = 0; j < 36; ++j) {
                    gram[i * 36 + j] += w * y[i] * y[j];
                }
            }
        }
    }
    for (int i = 0; i < 36; ++i) {
        for (int j = 0; j < 36; ++j) {
            EXPECT_NEAR(gram[i * 36 + j], i == j ? 1.0 : 0.0, 1e-12) << i << ", " << j;
        }
    }
}

}  // namespace
