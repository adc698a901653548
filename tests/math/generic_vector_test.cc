/*
 * Checks how a growable array manages its count, capacity and contents, with floats, strings and
 * element types that can be made to throw. Comparing getData() before and after a call tells reuse
 * from reallocation, and exact capacities tell two growth rules apart: append moves to powers of
 * two, while resize and a setLength past the capacity allocate just what was asked. The failure
 * tests arm a FailAfter in an inner scope, so the vector is examined only once that scope has
 * ended.
 */
#include "math/generic_vector.h"

#include <string>

#include <gtest/gtest.h>

#include "math/flaky_element.h"

namespace {

using FloatVector = hcml::GenericVector<float, 1>;

// Element i holds the value i, so a lost, shifted or overwritten element shows up as a wrong
// number at its index.
FloatVector numbered(std::uint32_t n) {
    FloatVector v(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(i);
    }
    return v;
}

TEST(GenericVector, DefaultHasOneColumnAndNoArray) {
    FloatVector v;
    EXPECT_EQ(v.getCols(), 1u);
    EXPECT_EQ(v.getRows(), 0u);
    EXPECT_EQ(v.getCount(), 0u);
    EXPECT_EQ(v.getData(), nullptr);
    FloatVector sized(5);
    EXPECT_EQ(sized.getRows(), 5u);
    EXPECT_EQ(sized.getCols(), 1u);
    // A sized construction is exact: 5 stays 5 and is not rounded up to 8.
    EXPECT_EQ(sized.getCapacity(), 5u);
}

struct GrowthCase {
    std::uint32_t count;     // count = capacity before the append
    std::uint32_t capacity;  // capacity after it
};

class GenericVectorGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GenericVectorGrowth, AppendToAFullArrayGrowsToTheNextPowerOfTwoAbove) {
    const GrowthCase c = GetParam();
    // Strings own memory, so this holds only if growth copies the elements as objects and not as
    // raw bytes.
    hcml::GenericVector<std::string, 0> v;
    // resize allocates exactly count slots, which makes the array full and forces the append below
    // to grow. The new capacity is strictly above the old one: 4 gives 8, 6 gives 8 and 1000 gives
    // 1024.
    v.resize(c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) {
        v[i] = std::to_string(i);
    }
    v.append() = "new";
    EXPECT_EQ(v.getCapacity(), c.capacity);
    EXPECT_EQ(v.getCount(), c.count + 1);
    EXPECT_EQ(v.getRows(), c.count + 1);
    for (std::uint32_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(v[i], std::to_string(i));
    }
    EXPECT_EQ(v.back(), "new");
}

INSTANTIATE_TEST_SUITE_P(Table, GenericVectorGrowth,
                         ::testing::Values(GrowthCase{0, 1}, GrowthCase{1, 2}, GrowthCase{2, 4},
                                           GrowthCase{3, 4}, GrowthCase{4, 8}, GrowthCase{6, 8},
                                           GrowthCase{8, 16}, GrowthCase{1000, 1024}));

TEST(GenericVector, AppendsFromEmptyPassThroughPowersOfTwo) {
    hcml::GenericVector<int, 1> v;
    // Entry i is the capacity after append i + 1. The third append finds 2 of 2 slots used and
    // moves to 4, the fourth fits, and the ninth finds 8 of 8 used and moves to 16.
    std::uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (std::uint32_t i = 0; i < 9; ++i) {
        v.append() = static_cast<int>(i);
        EXPECT_EQ(v.getCapacity(), expected[i]) << "after append " << i;
    }
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(v[i], static_cast<int>(i));
    }
}

TEST(GenericVector, ResizeToSameCountDoesNothingOtherwiseReplaces) {
    FloatVector v = numbered(4);
    const float* before = v.getData();
    v.resize(4);
    EXPECT_EQ(v.getData(), before);
    EXPECT_EQ(v[3], 3.0f);
    // A different count replaces the array, so no element value is expected to survive from here
    // on.
    v.resize(6);
    EXPECT_EQ(v.getCount(), 6u);
    EXPECT_EQ(v.getCapacity(), 6u);
    EXPECT_EQ(v.getRows(), 6u);
    EXPECT_EQ(v.getCols(), 1u);
    v.resize(0);
    EXPECT_EQ(v.getCount(), 0u);
    EXPECT_EQ(v.getCols(), 1u);
}

TEST(GenericVector, SetLengthShrinksAndRegrowsWithoutTouchingElements) {
    FloatVector v = numbered(10);
    const float* before = v.getData();
    // Shrinking lowers only the count. Elements 4 to 9 stay in the array of 10, which is why going
    // back to 10 finds them unchanged at the same address.
    v.setLength(4);
    EXPECT_EQ(v.getCount(), 4u);
    EXPECT_EQ(v.getRows(), 4u);
    EXPECT_EQ(v.getCapacity(), 10u);
    v.setLength(10);
    EXPECT_EQ(v.getData(), before);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(v[i], static_cast<float>(i));
    }
}

TEST(GenericVector, SetLengthBeyondCapacityReallocatesExactly) {
    FloatVector v = numbered(10);
    // 12 exceeds the capacity of 10, so the array is replaced by one of exactly 12, not 16. The
    // first ten values are carried over; the two new ones are not checked.
    v.setLength(12);
    EXPECT_EQ(v.getCapacity(), 12u);
    EXPECT_EQ(v.getCount(), 12u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(v[i], static_cast<float>(i));
    }
    // No spare: the next append grows at once.
    v.append() = 99.0f;
    EXPECT_EQ(v.getCapacity(), 16u);
}

TEST(GenericVector, ResizeFilledKeepsThePrefixAndFillsTheRest) {
    FloatVector v = numbered(3);
    v.resizeFilled(5, -1.0f);
    ASSERT_EQ(v.getCount(), 5u);
    EXPECT_EQ(v.getCapacity(), 5u);
    const float expected[] = {0, 1, 2, -1, -1};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i], expected[i]);
    }
    // Unlike setLength, a shrinking resizeFilled also reduces the capacity, here from 5 to 2. The
    // fill value goes unused because no slot is new.
    v.resizeFilled(2, 8.0f);
    EXPECT_EQ(v.getCount(), 2u);
    EXPECT_EQ(v.getCapacity(), 2u);
    EXPECT_EQ(v[1], 1.0f);
    v.resizeFilled(2, 8.0f);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    // Length zero drops the array itself, so the data pointer is null again as in a default
    // vector.
    v.resizeFilled(0, 8.0f);
    EXPECT_EQ(v.getData(), nullptr);
}

TEST(GenericVector, RemoveAtShiftsLaterElementsAndLeavesADuplicateSlot) {
    hcml::GenericVector<std::string, 0> v;
    v.append() = "a";
    v.append() = "b";
    v.append() = "c";
    // The later elements move down by one, leaving b, c, c in the array with a count of 2.
    v.removeAt(0);
    ASSERT_EQ(v.getCount(), 2u);
    EXPECT_EQ(v.getRows(), 2u);
    EXPECT_EQ(v[0], "b");
    EXPECT_EQ(v[1], "c");
    // Capacity is 4, so this append reuses the slot that still holds "c".
    EXPECT_EQ(v.append(), "c");
    // Removing the last index has nothing to shift; only the count drops.
    v.removeAt(2);
    EXPECT_EQ(v.getCount(), 2u);
    EXPECT_EQ(v[1], "c");
}

TEST(GenericVector, BulkAppendGrowsToAPowerOfTwoAtOrAboveTheTotal) {
    FloatVector v = numbered(3);
    FloatVector more = numbered(2);
    // 3 + 2 makes 5 elements, and the smallest power of two that holds them is 8.
    v.append(more);
    EXPECT_EQ(v.getCount(), 5u);
    EXPECT_EQ(v.getCapacity(), 8u);
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[4], 1.0f);
    // Filling the array exactly still reallocates, to the same power of two.
    FloatVector three = numbered(3);
    const float* before = v.getData();
    v.append(three);
    EXPECT_EQ(v.getCount(), 8u);
    EXPECT_EQ(v.getCapacity(), 8u);
    EXPECT_NE(v.getData(), before);
    EXPECT_EQ(v[7], 2.0f);
    FloatVector empty;
    v.append(empty);
    EXPECT_EQ(v.getCount(), 8u);
}

TEST(GenericVector, BulkAppendOfItselfDoublesTheContents) {
    FloatVector v = numbered(3);
    // The argument is also the target, and its 3 slots are full. The append must read just the
    // three original elements, and must still be able to read them while the array is being
    // replaced.
    v.append(v);
    ASSERT_EQ(v.getCount(), 6u);
    const float expected[] = {0, 1, 2, 0, 1, 2};
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i], expected[i]);
    }
}

TEST(GenericVector, CopyHasCapacityEqualToCount) {
    FloatVector v;
    for (int i = 0; i < 5; ++i) {
        v.append() = static_cast<float>(i);
    }
    // Five single appends leave three spare slots, so a copy that took over the capacity instead
    // of the count would show 8 below.
    ASSERT_EQ(v.getCapacity(), 8u);
    FloatVector c(v);
    EXPECT_EQ(c.getCount(), 5u);
    EXPECT_EQ(c.getCapacity(), 5u);
    EXPECT_EQ(c.getCols(), 1u);
    EXPECT_EQ(c[4], 4.0f);
    FloatVector assigned;
    assigned = v;
    EXPECT_EQ(assigned.getCount(), 5u);
    EXPECT_EQ(assigned.getCols(), 1u);
    EXPECT_EQ(assigned[2], 2.0f);
}

TEST(GenericVector, FailedGrowthLeavesTheVectorUnchanged) {
    hcml::GenericVector<qvtest::Tracked, 0> v;
    v.resize(4);
    v[3].text = "last";
    {
        // The append has to grow from 4 to 8 elements and fails partway through building the new
        // array. The live count of 4 afterwards shows that the half-built elements were destroyed
        // and the old ones kept.
        qvtest::FailAfter fail(5);
        EXPECT_THROW(v.append(), slib::OutOfMemoryException);
    }
    EXPECT_EQ(v.getCount(), 4u);
    EXPECT_EQ(v.getCapacity(), 4u);
    EXPECT_EQ(v[3].text, "last");
    EXPECT_EQ(qvtest::liveTrackedObjects, 4);
    v.append().text = "fifth";
    EXPECT_EQ(v.getCapacity(), 8u);
    EXPECT_EQ(v[3].text, "last");
}

TEST(GenericVector, FailedBlockCopyGrowthsLeaveTheVectorUnchanged) {
    hcml::GenericVector<qvtest::FlakyNumber, 1> v(3);
    v[2].value = 42;
    // Built before the failure is armed, so that its own construction cannot be what throws.
    const qvtest::FlakyNumber fill;
    {
        qvtest::FailAfter fail(2);
        EXPECT_THROW(v.setLength(5), slib::OutOfMemoryException);
        // The failure is still in force for this second call, so both growth paths are tested
        // against the same untouched vector.
        EXPECT_THROW(v.resizeFilled(5, fill), slib::OutOfMemoryException);
    }
    EXPECT_EQ(v.getCount(), 3u);
    EXPECT_EQ(v.getCapacity(), 3u);
    EXPECT_EQ(v[2].value, 42);
}

TEST(GenericVector, FailedDestructiveResizeLeavesAnEmptyVector) {
    hcml::GenericVector<qvtest::Tracked, 0> v(2);
    {
        qvtest::FailAfter fail(1);
        // resize does not preserve contents, so it gives up the old elements before the new ones
        // exist. A failure therefore leaves zero live objects, not the former two.
        EXPECT_THROW(v.resize(5), slib::OutOfMemoryException);
    }
    EXPECT_EQ(v.getCount(), 0u);
    EXPECT_EQ(v.getRows(), 0u);
    EXPECT_EQ(v.getCols(), 1u);
    EXPECT_EQ(qvtest::liveTrackedObjects, 0);
}

TEST(GenericVector, ElementsThatAreContainersAreCopiedDeeply) {
    hcml::GenericVector<hcml::GenericVector<float, 1>, 0> outer;
    // The outer append returns a reference to the new inner vector, and the inner append returns
    // the slot that is assigned.
    outer.append().append() = 1.5f;
    outer.append().append() = 2.5f;
    outer.append();  // grows from 2 to 4, copying both inner vectors
    outer[0][0] = 9.0f;
    hcml::GenericVector<hcml::GenericVector<float, 1>, 0> copy(outer);
    // Written after the copy was taken, so the copy must keep 2.5, while the earlier write of 9
    // must appear in it.
    outer[1][0] = 7.0f;
    EXPECT_EQ(copy[0][0], 9.0f);
    EXPECT_EQ(copy[1][0], 2.5f);
    EXPECT_EQ(copy[2].getCount(), 0u);
}

}  // namespace
