/*
 * Checks a row-major matrix that owns one array of rows times columns elements. Plain resizing
 * reuses the array if the element count is unchanged and otherwise replaces it, while
 * resizeKeeping() carries over the cells common to both shapes. The failure tests use elements
 * whose default constructor throws on demand and a global count of live objects, which shows leaks
 * and double destructions. That count is shared, so each test's matrices must be gone before the
 * next test begins.
 */
#include "math/generic_matrix.h"

#include <complex>
#include <string>

#include <gtest/gtest.h>

#include "math/flaky_element.h"
#include "math/generic_vector.h"

namespace {

using FloatMatrix = hcml::GenericMatrix<float, 1>;

// Each element holds its own flat index, so cell (r, c) reads r * cols + c and shows whether data
// has moved.
FloatMatrix numbered(std::uint32_t rows, std::uint32_t cols) {
    FloatMatrix m(rows, cols);
    for (std::uint32_t i = 0; i < m.getCount(); ++i) {
        m[i] = static_cast<float>(i);
    }
    return m;
}

TEST(GenericMatrix, DefaultIsEmptyWithNoColumnsAndNoArray) {
    FloatMatrix m;
    EXPECT_EQ(m.getRows(), 0u);
    EXPECT_EQ(m.getCols(), 0u);
    EXPECT_EQ(m.getCount(), 0u);
    EXPECT_EQ(m.getCapacity(), 0u);
    EXPECT_EQ(m.getData(), nullptr);
}

TEST(GenericMatrix, SizedConstructorAllocatesExactlyRowsTimesCols) {
    FloatMatrix m(3, 4);
    EXPECT_EQ(m.getRows(), 3u);
    EXPECT_EQ(m.getCols(), 4u);
    EXPECT_EQ(m.getCount(), 12u);
    EXPECT_EQ(m.getCapacity(), 12u);
    FloatMatrix none(0, 5);
    EXPECT_EQ(none.getData(), nullptr);
    EXPECT_EQ(none.getCapacity(), 0u);
}

TEST(GenericMatrix, ElementsAreRowMajor) {
    FloatMatrix m = numbered(2, 3);
    EXPECT_EQ(m(1, 0), 3.0f);
    EXPECT_EQ(m(1, 2), 5.0f);
    EXPECT_EQ(m.getRow(1)[1], 4.0f);
}

TEST(GenericMatrix, ResizeToSameCountOnlyReshapes) {
    FloatMatrix m = numbered(2, 3);
    const float* before = m.getData();
    m.resize(3, 2);
    EXPECT_EQ(m.getData(), before);
    EXPECT_EQ(m.getRows(), 3u);
    EXPECT_EQ(m.getCols(), 2u);
    // Only the shape changes, not the flat order: the 3 that was at (1, 0) is now at (1, 1).
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i], static_cast<float>(i));
    }
}

TEST(GenericMatrix, ResizeToOtherCountReplacesTheArray) {
    hcml::GenericMatrix<std::complex<double>, 1> m(2, 3);
    m(0, 0) = {5.0, 1.0};
    m.resize(2, 4);
    EXPECT_EQ(m.getCount(), 8u);
    EXPECT_EQ(m.getCapacity(), 8u);
    // Complex numbers are made by their constructor: the old value is gone.
    EXPECT_EQ(m(0, 0), std::complex<double>(0.0, 0.0));
    m.resize(0, 4);
    EXPECT_EQ(m.getCount(), 0u);
    EXPECT_EQ(m.getData(), nullptr);
}

TEST(GenericMatrix, CopyTakesCountElementsAndNoSpare) {
    FloatMatrix m = numbered(2, 3);
    FloatMatrix c(m);
    EXPECT_EQ(c.getRows(), 2u);
    EXPECT_EQ(c.getCols(), 3u);
    EXPECT_EQ(c.getCapacity(), 6u);
    EXPECT_NE(c.getData(), m.getData());
    EXPECT_EQ(c(1, 2), 5.0f);
    FloatMatrix empty;
    FloatMatrix emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getData(), nullptr);
}

TEST(GenericMatrix, AssignmentReusesTheArrayWhenCountsAgree) {
    FloatMatrix target(3, 2);
    const float* before = target.getData();
    target = numbered(2, 3);
    EXPECT_EQ(target.getData(), before);
    EXPECT_EQ(target.getRows(), 2u);
    EXPECT_EQ(target.getCols(), 3u);
    EXPECT_EQ(target(1, 1), 4.0f);
    // Assigning a matrix to itself must leave its elements intact.
    FloatMatrix& self = target;
    target = self;
    EXPECT_EQ(target(1, 1), 4.0f);
}

TEST(GenericMatrix, ElementwiseAssignmentCopiesStrings) {
    hcml::GenericMatrix<std::string, 0> a(1, 2);
    a(0, 0) = "left";
    a(0, 1) = "right";
    hcml::GenericMatrix<std::string, 0> b;
    b = a;
    // Each string must have been copied on its own; shared contents would let this change show in
    // b.
    a(0, 0) = "changed";
    EXPECT_EQ(b(0, 0), "left");
    EXPECT_EQ(b(0, 1), "right");
}

TEST(GenericMatrix, ResizeKeepingKeepsTheTopLeftBlock) {
    using VectorMatrix = hcml::GenericMatrix<hcml::GenericVector<float, 1>, 0>;
    VectorMatrix m(4, 2);
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            // Each cell holds a one-element vector with the value 10 * r + c, so its content names
            // the cell it came from.
            m(r, c).append() = static_cast<float>(10 * r + c);
        }
    }
    m.resizeKeeping(3, 2);
    ASSERT_EQ(m.getCount(), 6u);
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            ASSERT_EQ(m(r, c).getCount(), 1u);
            EXPECT_EQ(m(r, c)[0], static_cast<float>(10 * r + c));
        }
    }
    // A third column shifts the flat positions: cell (2, 1) moves from index 5 to index 7 and must
    // take its vector along. The new cells hold empty vectors.
    m.resizeKeeping(3, 3);
    EXPECT_EQ(m(2, 1)[0], 21.0f);
    EXPECT_EQ(m(2, 2).getCount(), 0u);
}

// A flat copy would fail here: the 2 at index 2 would land in (0, 2), but it belongs in (1, 0),
// now index 3.
TEST(GenericMatrix, ResizeKeepingZeroesNewNumberCells) {
    FloatMatrix m = numbered(2, 2);
    m.resizeKeeping(2, 3);
    EXPECT_EQ(m(0, 0), 0.0f);
    EXPECT_EQ(m(0, 1), 1.0f);
    EXPECT_EQ(m(0, 2), 0.0f);
    EXPECT_EQ(m(1, 0), 2.0f);
    EXPECT_EQ(m(1, 1), 3.0f);
    EXPECT_EQ(m(1, 2), 0.0f);
}

TEST(GenericMatrix, ScalingMultipliesEveryElementInSinglePrecision) {
    FloatMatrix m = numbered(2, 2);
    m *= 0.5f;
    EXPECT_EQ(m(1, 1), 1.5f);
    FloatMatrix third(1, 1);
    third[0] = 1.0f;
    third *= 1.0f / 3.0f;
    EXPECT_EQ(third[0], 1.0f / 3.0f);
}

TEST(GenericMatrix, ElementCountBeyond32BitsIsOutOfMemory) {
    // 70000 * 70000 is 4.9e9, above the 32-bit limit of about 4.29e9.
    EXPECT_THROW(FloatMatrix(70000, 70000), slib::OutOfMemoryException);
    FloatMatrix m = numbered(2, 2);
    // 65536 * 65536 is exactly 2^32, which wraps to 0 in 32 bits, so an unchecked product would
    // pass for an empty matrix.
    EXPECT_THROW(m.resize(65536, 65536), slib::OutOfMemoryException);
    // The request was refused before anything was freed.
    EXPECT_EQ(m.getCount(), 4u);
    EXPECT_EQ(m(1, 1), 3.0f);
}

TEST(GenericMatrix, FailedDestructiveResizeLeavesAnEmptyValidMatrix) {
    hcml::GenericMatrix<qvtest::Tracked, 0> m(2, 2);
    {
        // Three of the nine new elements are built and the fourth throws. Those three and the four
        // old ones must all be destroyed, which brings the live count to 0. Leaving the scope
        // turns the failures off, so the later resize can succeed.
        qvtest::FailAfter fail(3);
        EXPECT_THROW(m.resize(3, 3), slib::OutOfMemoryException);
    }
    EXPECT_EQ(m.getCount(), 0u);
    EXPECT_EQ(m.getCapacity(), 0u);
    EXPECT_EQ(m.getRows() * m.getCols(), 0u);
    EXPECT_EQ(qvtest::liveTrackedObjects, 0);
    m.resize(1, 2);
    EXPECT_EQ(m(0, 1).text, "default");
}

TEST(GenericMatrix, FailedResizeKeepingLeavesTheMatrixUnchanged) {
    hcml::GenericMatrix<qvtest::Tracked, 0> m(2, 2);
    m(1, 1).text = "kept";
    {
        // The second of six new elements throws. The old array must still be whole at that point,
        // so it can be released only after the new one is complete.
        qvtest::FailAfter fail(1);
        EXPECT_THROW(m.resizeKeeping(3, 2), slib::OutOfMemoryException);
    }
    EXPECT_EQ(m.getRows(), 2u);
    EXPECT_EQ(m.getCount(), 4u);
    EXPECT_EQ(m(1, 1).text, "kept");
    EXPECT_EQ(qvtest::liveTrackedObjects, 4);
}

TEST(GenericMatrix, FailedCopyLeaksNothing) {
    hcml::GenericMatrix<qvtest::Tracked, 0> m(3, 1);
    {
        // The copy default-constructs its elements, and the third one throws. The two already made
        // must be destroyed, leaving the three in the source.
        qvtest::FailAfter fail(2);
        EXPECT_THROW(hcml::GenericMatrix<qvtest::Tracked> copy(m), slib::OutOfMemoryException);
    }
    EXPECT_EQ(qvtest::liveTrackedObjects, 3);
}

TEST(GenericMatrix, DestructionDestroysEveryConstructedElement) {
    {
        hcml::GenericMatrix<qvtest::Tracked, 0> m(2, 3);
        EXPECT_EQ(qvtest::liveTrackedObjects, 6);
        m.resize(1, 1);
        // All six old elements are destroyed and one new one is made, as the count differs.
        EXPECT_EQ(qvtest::liveTrackedObjects, 1);
    }
    EXPECT_EQ(qvtest::liveTrackedObjects, 0);
}

}  // namespace
