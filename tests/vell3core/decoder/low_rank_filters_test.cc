#include "vell3core/decoder/low_rank_filters.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/random_values.h"

namespace {

using vell3::findLowRankFilters;
using vell3::LowRankFilters;

// The largest difference between a filter and its weighted common filters.
double reconstructionError(const LowRankFilters& low, const std::vector<double>& filter,
                           std::size_t f) {
    double error = 0.0;
    for (std::size_t t = 0; t < filter.size(); ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < low.basis.size(); ++k) {
            sum += low.weights[f][k] * low.basis[k][t];
        }
        error = std::max(error, std::fabs(sum - filter[t]));
    }
    return error;
}

// Sums of a low band and a high band: two common filters give them all back;
// when the bands add up to a delay (a linear-phase crossover), that delay is
// the first common filter, a unit impulse at its tap.
TEST(LowRankFilters, FindsTheTwoBandsOfADualBandSet) {
    const std::size_t length = 64;
    for (bool complementary : {true, false}) {
        SCOPED_TRACE(complementary ? "bands sum to a delay" : "unrelated bands");
        const std::vector<double> low = qvtest::uniformValues<double>(length, 1);
        std::vector<double> high = qvtest::uniformValues<double>(length, 2);
        if (complementary) {
            for (std::size_t t = 0; t < length; ++t) {
                high[t] = (t == 31 ? 1.0 : 0.0) - low[t];
            }
        }
        std::vector<std::vector<double>> set;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> gain(-2.0, 2.0);
        for (int f = 0; f < 12; ++f) {
            const double a = gain(rng);
            const double b = gain(rng);
            std::vector<double> filter(length);
            for (std::size_t t = 0; t < length; ++t) {
                filter[t] = a * low[t] + b * high[t];
            }
            set.push_back(filter);
        }
        set.push_back(std::vector<double>(length, 0.0));  // a silent filter

        LowRankFilters found;
        ASSERT_TRUE(findLowRankFilters(set, 4, 1e-9, found));
        ASSERT_EQ(found.basis.size(), 2u);
        for (std::size_t f = 0; f < set.size(); ++f) {
            EXPECT_LT(reconstructionError(found, set[f], f), 1e-9) << f;
        }
        EXPECT_EQ(found.weights.back(), std::vector<double>(2, 0.0));
        if (complementary) {
            EXPECT_EQ(found.impulseAt, 31);
            for (std::size_t t = 0; t < length; ++t) {
                EXPECT_EQ(found.basis[0][t], t == 31 ? 1.0 : 0.0) << t;
            }
            EXPECT_EQ(found.basis[1][31], 0.0);
        } else {
            EXPECT_EQ(found.impulseAt, -1);
        }
        // Orthonormal.
        for (std::size_t a = 0; a < 2; ++a) {
            for (std::size_t b = 0; b < 2; ++b) {
                double dot = 0.0;
                for (std::size_t t = 0; t < length; ++t) {
                    dot += found.basis[a][t] * found.basis[b][t];
                }
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12);
            }
        }
    }
}

// A general set needs as many common filters as it has filters: more than
// allowed is refused, and a set that needs none (all silent) needs none.
TEST(LowRankFilters, RefusesASetThatNeedsMoreThanAllowed) {
    std::vector<std::vector<double>> set;
    for (unsigned f = 0; f < 4; ++f) {
        set.push_back(qvtest::uniformValues<double>(32, 10 + f));
    }
    LowRankFilters found;
    EXPECT_FALSE(findLowRankFilters(set, 3, 1e-6, found));
    ASSERT_TRUE(findLowRankFilters(set, 4, 1e-6, found));
    EXPECT_EQ(found.basis.size(), 4u);

    // A filter just outside the span of the others by more than the
    // tolerance needs its own common filter; within it, it does not.
    std::vector<std::vector<double>> nearly = {set[0], set[1], set[0]};
    nearly[2][5] += 1e-3;
    EXPECT_FALSE(findLowRankFilters(nearly, 2, 1e-6, found));
    nearly[2][5] = set[0][5] + 1e-9;
    EXPECT_TRUE(findLowRankFilters(nearly, 2, 1e-6, found));

    const std::vector<std::vector<double>> silent(3, std::vector<double>(16, 0.0));
    ASSERT_TRUE(findLowRankFilters(silent, 2, 1e-6, found));
    EXPECT_TRUE(found.basis.empty());
    EXPECT_EQ(found.impulseAt, -1);
}

}  // namespace
