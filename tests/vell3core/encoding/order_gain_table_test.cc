/*
 * Checks a table of gains, with rows on a logarithmic scale of ratios and a column for each order
 * from 0, together with the lookup that interpolates in it. A ratio x lies at position ln(x) * 32
 * + 161.5; lookup mixes the two rows around it, but copies row 0 below position 1 and the last row
 * from position 322 on. The stored rows are pinned to known values and to their general shape, so
 * a slip in a row between the known ones can show too. The lookup tests then use the table's own
 * rows as their reference.
 */
#include "vell3core/encoding/order_gain_table.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

struct TellingRow {
    int row;
    float gain[5];  // orders 1 to 5
};

// Row r stands for the ratio exp((r - 161.5) / 32), so 161 and 162 lie either side of ratio 1. Row
// 322 holds exact ones, although the trend would give order 1 about 0.99998 there; ratios beyond
// the table therefore join it without a step.
const TellingRow kTellingRows[] = {
    {0, {0, 0, 0, 0, 0}},
    {1, {1.223e-05f, 4.66e-06f, -3e-07f, -4.5e-07f, 8e-08f}},
    {100, {0.00597141f, 0.00208441f, -0.00015698f, -0.00042245f, 2.896e-05f}},
    {140, {0.0824555f, 0.0301017f, -0.00083307f, -0.00542307f, 0.00014719f}},
    {161, {0.442418f, 0.190913f, 0.0258717f, -0.0186f, -0.00389966f}},
    {162, {0.482933f, 0.212209f, 0.0322395f, -0.0188254f, -0.00477923f}},
    {170, {0.766628f, 0.430821f, 0.152313f, 0.0110302f, -0.0174925f}},
    {180, {0.86743f, 0.644958f, 0.398716f, 0.190305f, 0.0544852f}},
    {200, {0.960109f, 0.884223f, 0.779594f, 0.655859f, 0.523768f}},
    {250, {0.998214f, 0.99465f, 0.989324f, 0.982259f, 0.973485f}},
    {321, {0.999979f, 0.999937f, 0.999874f, 0.99979f, 0.999685f}},
    {322, {1, 1, 1, 1, 1}},
};

TEST(OrderGainTable, ReproducesTheTellingRowsExactly) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    ASSERT_EQ(g.getRows(), 323u);
    ASSERT_EQ(g.getCols(), 6u);
    for (const TellingRow& t : kTellingRows) {
        EXPECT_EQ(g(t.row, 0), 1.0f) << "row " << t.row;
        for (int order = 1; order <= 5; ++order) {
            EXPECT_EQ(g(t.row, order), t.gain[order - 1]) << "row " << t.row << " order " << order;
        }
    }
}

TEST(OrderGainTable, KeepsItsShapeBetweenTheTellingRows) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    for (int r = 0; r < 323; ++r) {
        ASSERT_EQ(g(r, 0), 1.0f) << r;
    }
    // Orders 1 and 2 rise monotonically from 0 to 1.
    for (int order = 1; order <= 2; ++order) {
        for (int r = 1; r < 323; ++r) {
            ASSERT_GE(g(r, order), g(r - 1, order)) << "order " << order << " row " << r;
        }
    }
    // Orders 3 to 5 dip below zero to their stated lowest value, then rise.
    struct Dip {
        int order, row;
        float lowest;
    };
    for (const Dip d :
         {Dip{3, 137, -0.00088883f}, Dip{4, 162, -0.0188254f}, Dip{5, 171, -0.0177462f}}) {
        EXPECT_EQ(g(d.row, d.order), d.lowest) << "order " << d.order;
        // Above its lowest row a column is only bounded, not monotonic: order 5 goes from 8e-08 in
        // row 1 up to 0.000147 in row 140 and down to -0.0039 in row 161.
        for (int r = 0; r < 323; ++r) {
            ASSERT_GE(g(r, d.order), d.lowest) << "order " << d.order << " row " << r;
            ASSERT_LE(g(r, d.order), 1.0f) << "order " << d.order << " row " << r;
        }
        for (int r = d.row + 1; r < 323; ++r) {
            ASSERT_GE(g(r, d.order), g(r - 1, d.order)) << "order " << d.order << " row " << r;
        }
    }
}

TEST(OrderGainTable, FollowsTheSmallAndLargeRatioLaws) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    const auto ratio = [](int row) { return std::exp((row - 161.5) / 32.0); };
    // Small ratios: orders 1 and 2 grow with x^2.
    for (int r : {10, 30, 60, 90}) {
        // As an example, row 100 has x^2 = 0.0214. Order 1 predicts 0.278 * 0.0214 = 0.00595
        // against the stored 0.00597; order 2 predicts 0.00227 against 0.00208, so it strays
        // further and needs the wider tolerance.
        const double x2 = ratio(r) * ratio(r);
        EXPECT_NEAR(g(r, 1) / (0.278 * x2), 1.0, 0.05) << r;
        EXPECT_NEAR(g(r, 2) / (0.106 * x2), 1.0, 0.1) << r;
    }
    // Large ratios: 1 - gain of order l falls like 0.225 l (l + 1) / x^2.
    for (int r : {260, 290, 315}) {
        const double x2 = ratio(r) * ratio(r);
        for (int l = 1; l <= 5; ++l) {
            // At row 250, x^2 is about 252.5, so order 5 predicts 0.225 * 30 / 252.5 = 0.0267
            // against the stored 1 - 0.973485 = 0.0265.
            EXPECT_NEAR((1.0 - g(r, l)) / (0.225 * l * (l + 1) / x2), 1.0, 0.1)
                << "row " << r << " order " << l;
        }
    }
}

TEST(OrderGainTable, LowerOrdersKeepTheirColumnsAndEndInOnes) {
    const vell3::OrderGainTable full(5);
    for (int order = 1; order <= 5; ++order) {
        const vell3::OrderGainTable table(order);
        const auto& g = table.getGains();
        ASSERT_EQ(g.getRows(), 323u);
        ASSERT_EQ(g.getCols(), static_cast<std::uint32_t>(order + 1));
        EXPECT_EQ(table.getOrder(), order);
        for (int r = 0; r < 323; ++r) {
            for (int k = 0; k <= order; ++k) {
                // A lower order drops columns on the right and leaves the others bit for bit as
                // they are.
                ASSERT_EQ(g(r, k), full.getGains()(r, k)) << r << ", " << k;
            }
        }
        for (int k = 0; k <= order; ++k) {
            EXPECT_EQ(g(322, k), 1.0f);
        }
    }
}

TEST(OrderGainTable, OrdersOutsideOneToFiveAreRefused) {
    EXPECT_THROW(vell3::OrderGainTable(0), slib::BadParameterException);
    EXPECT_THROW(vell3::OrderGainTable(6), slib::BadParameterException);
    EXPECT_THROW(vell3::OrderGainTable(-1), slib::BadParameterException);
}

TEST(OrderGainTable, LookupAtZeroIsOmnidirectional) {
    const vell3::OrderGainTable table(5);
    float out[6];
    // ln(0) is minus infinity, a position below 1, so the result is row 0.
    table.lookup(0.0f, out);
    const float expected[6] = {1, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k], expected[k]) << k;
    }
}

TEST(OrderGainTable, LookupAtOneInterpolatesHalfwayBetweenRows161And162) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    float out[6];
    table.lookup(1.0f, out);
    for (int k = 0; k < 6; ++k) {
        // ln(1) is 0, which puts the position at exactly 161.5. Halving these floats is exact and
        // only the sum rounds, so the bits can be compared.
        EXPECT_EQ(out[k], 0.5f * g(161, k) + 0.5f * g(162, k)) << k;
    }
    EXPECT_NEAR(out[1], 0.5f * (0.442418f + 0.482933f), 1e-7);
}

// Away from the midpoint the weights tell the two rows apart: a quarter of
// the way from row c to row c + 1 gives 3/4 of row c.
TEST(OrderGainTable, LookupWeighsTheNearerRowMore) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    struct Case {
        double position;  // ln(x) * 32 + 161.5
    };
    // At position 161.75 order 1 must give 0.25 * 0.442418 + 0.75 * 0.482933 = 0.4728. Swapped
    // weights would give 0.4525, far outside the tolerance. Position 321.5 uses the last pair of
    // rows.
    const Case cases[] = {{161.75}, {162.25}, {140.1}, {170.9}, {200.6}, {321.5}};
    for (const Case& k : cases) {
        const float x = static_cast<float>(std::exp((k.position - 161.5) / 32.0));
        // Rounding x to float moves its position a little, so the position is worked out again
        // from the rounded x; the check below confirms that the fraction has hardly changed.
        const float p = static_cast<float>(std::log(x) * 32.0f + 161.5f);
        const int c = static_cast<int>(p);
        const float f = p - static_cast<float>(c);
        ASSERT_NEAR(f, k.position - std::floor(k.position), 1e-3);
        float out[6];
        table.lookup(x, out);
        for (int j = 1; j < 6; ++j) {
            EXPECT_NEAR(out[j], (1.0f - f) * g(c, j) + f * g(c + 1, j), 1e-6)
                << k.position << " " << j;
        }
        EXPECT_EQ(out[0], 1.0f);
    }
}

TEST(OrderGainTable, LookupFarAwayAndAtInfinityGivesOnes) {
    const vell3::OrderGainTable table(3);
    // 150.8 lies just past the last row, at about 322.01. Infinity must be dealt with before the
    // position becomes a row index, since converting an infinite float to int is undefined.
    for (float x : {1000.0f, 150.8f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::max()}) {
        float out[5] = {0, 0, 0, 0, -7};
        table.lookup(x, out);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out[k], 1.0f) << x << " order " << k;
        }
        EXPECT_EQ(out[4], -7.0f) << "wrote beyond order + 1 gains";
    }
}

// A ratio whose position is exactly the last row copies that row; there is no
// row after it to interpolate with (AddressSanitizer would see the read).
TEST(OrderGainTable, PositionExactlyAtTheLastRowCopiesIt) {
    const float x = 0x1.2d802p+7f;  // about 150.75
    // The case depends on the logarithm rounding to exactly this position. With a math library
    // that rounds otherwise, the test stops here instead of checking a different case.
    ASSERT_EQ(std::log(x) * 32.0f + 161.5f, 322.0f);
    const vell3::OrderGainTable table(5);
    float out[6];
    table.lookup(x, out);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k], 1.0f) << "order " << k;
    }
}

TEST(OrderGainTable, PositionsBelowOneCopyRowZeroWithoutInterpolating) {
    const vell3::OrderGainTable table(5);
    const auto& g = table.getGains();
    // x = e^(-161 / 32) lies at position 0.5; tiny ratios lie far below 0.
    for (float x : {std::exp(-161.0f / 32.0f), 1e-30f, std::numeric_limits<float>::denorm_min()}) {
        float out[6];
        // Mixing at position 0.5 would give order 1 half of row 1, about 6.1e-06; row 0 must come
        // back unchanged instead.
        table.lookup(x, out);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(out[k], g(0, k)) << x << " " << k;
        }
    }
    // At position 1.5 rows 1 and 2 are mixed.
    float out[6];
    table.lookup(std::exp(-160.0f / 32.0f), out);
    EXPECT_GT(out[1], g(1, 1));
    EXPECT_LT(out[1], g(2, 1));
}

// The logarithm of a negative number is NaN, and NaN compares false with any bound, so plain range
// checks on the position do not catch it. Such ratios must give 1 in every order, unlike ratio 0,
// which silences all but order 0.
TEST(OrderGainTable, NaNAndNegativeRatiosLeaveTheGainsUnscaled) {
    const vell3::OrderGainTable table(4);
    for (float x : {std::numeric_limits<float>::quiet_NaN(), -1.0f,
                    -std::numeric_limits<float>::infinity()}) {
        float out[5] = {0, 0, 0, 0, 0};
        table.lookup(x, out);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(out[k], 1.0f) << x << " " << k;
        }
    }
}

}  // namespace
