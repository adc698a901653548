/*
 * Checks the operations on a transform whose window may wrap around the end of its circular
 * filters. The window, start and width, is shared by all filters, so trimming, rotating, shrinking
 * and extending must keep it in step with the samples of each one. Most tests build a small
 * transform with makeTransform, apply one operation, and compare samples and window exactly; the
 * values are small enough to follow by hand.
 */
#include "vell3core/strans/time_domain_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

std::string validationMessage(const TimeDomainTransform<float, 1>& t) {
    try {
        t.validate();
    } catch (const slib::BadDataException& e) {
        return e.what();
    }
    return "valid";
}

TEST(TimeDomainTransformTest, ValidateReportsTheFirstBrokenRule) {
    const std::vector<std::vector<float>> four = {{1, 2, 3, 4}};
    struct Case {
        double rate;
        std::uint32_t start, width;
        std::vector<std::vector<float>> filters;
        const char* message;
    };
    // A bad rate and a zero width are reported together in one message, as the first case shows.
    // Start must be below the length, so 4 fails for 4 samples; width may equal the length, so 4
    // passes and 5 fails, whatever the start.
    const Case cases[] = {
        {0.0, 0, 0, four,
         "Invalid transform: Sample rate is not valid (0). A transform width was zero."},
        {-1.5, 0, 1, four, "Invalid transform: Sample rate is not valid (-1.5)."},
        {1.0 / 0.0, 0, 1, four, "Invalid transform: Sample rate is not valid (inf)."},
        {48000, 0, 0, four, "Invalid transform: A transform width was zero."},
        {48000, 4, 1, four, "Invalid start value (4) found in transform."},
        {48000, 3, 5, four, "Invalid width value (5) found in transform."},
        {48000, 0, 1, {{1, 2, 3, 4}, {1, 2, 3}}, "Transform lengths are not consistent."},
        {48000, 3, 4, four, "valid"},  // start L - 1, width L: wraps
        {48000, 7, 9, {}, "valid"},    // no filters: nothing per filter to check
    };
    for (const Case& c : cases) {
        const auto cols = static_cast<std::uint32_t>(c.filters.size());
        // A case without filters becomes a 0 by 0 matrix, so the shape agrees with the empty list.
        auto t = makeTransform<float>(c.rate, c.start, c.width, cols ? 1 : 0, cols, c.filters);
        EXPECT_EQ(validationMessage(t), c.message);
    }
}

TEST(TimeDomainTransformTest, TrimZeroesEverythingOutsideTheWindow) {
    auto plain = makeTransform<float>(48000, 1, 2, 1, 1, {{1, 2, 3, 4, 5}});
    plain.trimToWindow();
    EXPECT_EQ(samplesOf(plain.filters[0]), (std::vector<float>{0, 2, 3, 0, 0}));
    // Start 3, width 4 of 5 keeps [3, 5) and [0, 2).
    auto wrapping = makeTransform<float>(48000, 3, 4, 1, 2, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    wrapping.trimToWindow();
    EXPECT_EQ(samplesOf(wrapping.filters[0]), (std::vector<float>{1, 2, 0, 4, 5}));
    EXPECT_EQ(samplesOf(wrapping.filters[1]), (std::vector<float>{6, 7, 0, 9, 10}));
}

TEST(TimeDomainTransformTest, RotateMovesDataAndWindowCircularly) {
    struct Case {
        std::int64_t shift;
        std::vector<double> expected;
        std::uint32_t start;
    };
    // Shifts count modulo the length, 4 here. For -9 the remainder in C++ is -1, which has to
    // become 3: start moves to (3 + 3) % 4 = 2, the same result as for -1. A shift of 4 is a full
    // turn and changes nothing.
    const Case cases[] = {
        {1, {4, 1, 2, 3}, 0},  // sample L - 1 to index 0; start 3 + 1 wraps to 0
        {-1, {2, 3, 4, 1}, 2},
        {4, {1, 2, 3, 4}, 3},
        {-9, {2, 3, 4, 1}, 2},
    };
    for (const Case& c : cases) {
        auto t = makeTransform<double>(48000, 3, 1, 1, 1, {{1, 2, 3, 4}});
        t.rotate(c.shift);
        EXPECT_EQ(samplesOf(t.filters[0]), c.expected) << c.shift;
        EXPECT_EQ(t.start, c.start) << c.shift;
    }
}

TEST(TimeDomainTransformTest, ShrinkWindowDropsQuietEdges) {
    // Quiet at both ends in every filter; position 2 only loud in filter 1.
    auto t =
        makeTransform<float>(48000, 0, 6, 1, 2, {{0, 0.1f, 0, 1, 0, 0}, {0, 0, 2, 0, 0.05f, 0}});
    // A sample equal to the threshold is quiet, so 0.1 at index 1 goes. Index 2 is loud in filter
    // 1 and index 3 in filter 0; the common window must keep both, giving [2, 4).
    t.shrinkWindow(0.1f);
    EXPECT_EQ(t.start, 2u);
    EXPECT_EQ(t.width, 2u);
    EXPECT_EQ(samplesOf(t.filters[0]), (std::vector<float>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(samplesOf(t.filters[1]), (std::vector<float>{0, 0, 2, 0, 0, 0}));

    // A wrapping window shrinks across the end of the buffer.
    auto w = makeTransform<float>(48000, 3, 4, 1, 1, {{5, 0, 9, 0, 7}});
    // The window visits indices 3, 4, 0, 1 with values 0, 7, 5, 0, so the quiet ends go and 4, 0
    // remain. The 9 at index 2 lies outside and is cleared without counting as loud.
    w.shrinkWindow(0);
    EXPECT_EQ(w.start, 4u);
    EXPECT_EQ(w.width, 2u);
    EXPECT_EQ(samplesOf(w.filters[0]), (std::vector<float>{5, 0, 0, 0, 7}));
}

TEST(TimeDomainTransformTest, ShrinkWindowOfSilenceLeavesOneZeroSample) {
    auto t = makeTransform<float>(48000, 2, 3, 1, 1, {{0, 0, 0, 0}});
    t.shrinkWindow(0);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(samplesOf(t.filters[0]), (std::vector<float>{0, 0, 0, 0}));
    // Below the threshold counts as silence too, and is cleared.
    auto q = makeTransform<float>(48000, 0, 3, 1, 1, {{0.5f, -0.5f, 0.25f}});
    // The test is on magnitude: 0.5 and -0.5 both equal the threshold, so even the one sample left
    // in the window is zeroed.
    q.shrinkWindow(0.5f);
    EXPECT_EQ(q.width, 1u);
    EXPECT_EQ(samplesOf(q.filters[0]), (std::vector<float>{0, 0, 0}));
}

TEST(TimeDomainTransformTest, ConvertAndScaleKeepShapeAndValues) {
    auto f = makeTransform<float>(44100, 1, 2, 2, 1, {{0.5f, 0.25f, 0}, {1, 2, 3}});
    TimeDomainTransform<double, 1> d;
    convertTransform(f, d);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.start, 1u);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.filters.getRows(), 2u);
    EXPECT_EQ(d.filters.getCols(), 1u);
    scaleFilters(d.filters, 0.5);
    // Halves and quarters are exact in both float and double, so equality is a fair test here.
    EXPECT_EQ(samplesOf(d.filters[0]), (std::vector<double>{0.25, 0.125, 0}));
    EXPECT_EQ(samplesOf(d.filters[1]), (std::vector<double>{0.5, 1, 1.5}));
}

TEST(TimeDomainTransformTest, NarrowingKeepsShapeAndRoundsEachSample) {
    auto d = makeTransform<double>(48000, 1, 2, 2, 1, {{0.1, 1.0 / 3.0, 0}, {1, 2, 3}});
    TimeDomainTransform<float, 1> f;
    convertTransform(d, f);
    EXPECT_EQ(f.sampleRate, 48000);
    EXPECT_EQ(f.start, 1u);
    EXPECT_EQ(f.width, 2u);
    EXPECT_EQ(f.filters.getRows(), 2u);
    EXPECT_EQ(f.filters.getCols(), 1u);
    // Both fractions lie nearer to the float above them, so a conversion that truncated would fail
    // here.
    EXPECT_EQ(samplesOf(f.filters[0]), (std::vector<float>{0.1f, 1.0f / 3.0f, 0}));
    EXPECT_EQ(samplesOf(f.filters[1]), (std::vector<float>{1, 2, 3}));
}

TEST(TimeDomainTransformTest, SetFilterLengthAndZero) {
    auto t = makeTransform<double>(48000, 0, 1, 1, 2, {{1, 2}, {3, 4}});
    t.setFilterLength(5);
    // The samples are compared after this call, so the test says nothing about what
    // setFilterLength alone leaves in them.
    t.zeroFilters();
    EXPECT_EQ(samplesOf(t.filters[0]), std::vector<double>(5, 0.0));
    EXPECT_EQ(samplesOf(t.filters[1]), std::vector<double>(5, 0.0));
}

TEST(TimeDomainTransformTest, ExtendForChainingKeepsTheCircularLayout) {
    auto plain = makeTransform<double>(48000, 1, 2, 1, 1, {{0, 1, 2, 0}});
    extendForChaining(plain, 8);
    EXPECT_EQ(samplesOf(plain.filters[0]), (std::vector<double>{0, 1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(plain.start, 1u);

    // Window [3, 4) + [0, 2): the tail part moves to the new end.
    auto wrapping = makeTransform<double>(48000, 3, 3, 1, 1, {{7, 8, 0, 6}});
    extendForChaining(wrapping, 8);
    // The part before the old end, 4 - 3 = 1 sample, has to sit at the new end for the window to
    // stay contiguous around the wrap. Start moves by the growth: 3 + (8 - 4) = 7.
    EXPECT_EQ(samplesOf(wrapping.filters[0]), (std::vector<double>{7, 8, 0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(wrapping.start, 7u);

    // Shortening is refused, and the next call shows that the transform is still usable with its
    // start unchanged.
    EXPECT_THROW(extendForChaining(wrapping, 4), slib::BadParameterException);
    extendForChaining(wrapping, 8);  // same length: nothing
    EXPECT_EQ(wrapping.start, 7u);
}

}  // namespace
}  // namespace vell3::strans
