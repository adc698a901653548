/*
 * Checks matrix products, sums, peaks and in-place scaling on small operands built by three
 * helpers. Expected values are compared exactly, because they are representable in float or follow
 * from a fixed order of single-precision steps. Several cases pin down what happens with empty
 * operands, mismatched sizes and NaN.
 */
#include "math/matrix_arithmetic.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using hcml::FloatMatrix;
using hcml::FloatVector;

FloatMatrix filled(std::uint32_t rows, std::uint32_t cols, float value) {
    FloatMatrix m(rows, cols);
    for (float& e : m) {
        e = value;
    }
    return m;
}

// Values are given row by row. The caller must pass exactly rows * cols of them, since nothing
// here checks the count.
FloatMatrix fromList(std::uint32_t rows, std::uint32_t cols, std::initializer_list<float> values) {
    FloatMatrix m(rows, cols);
    std::uint32_t i = 0;
    for (float v : values) {
        m[i++] = v;
    }
    return m;
}

FloatVector vectorOf(std::initializer_list<float> values) {
    FloatVector v;
    for (float x : values) {
        v.append() = x;
    }
    return v;
}

TEST(MatrixArithmetic, ProductOfTwoByThreeAndThreeByTwo) {
    const FloatMatrix a = fromList(2, 3, {1, 2, 3, 4, 5, 6});
    const FloatMatrix b = fromList(3, 2, {7, 8, 9, 10, 11, 12});
    const FloatMatrix c = hcml::multiply(a, b);
    ASSERT_EQ(c.getRows(), 2u);
    ASSERT_EQ(c.getCols(), 2u);
    // Row 0 of a times column 0 of b: 1*7 + 2*9 + 3*11 = 58.
    EXPECT_EQ(c(0, 0), 58.0f);
    EXPECT_EQ(c(0, 1), 64.0f);
    EXPECT_EQ(c(1, 0), 139.0f);
    EXPECT_EQ(c(1, 1), 154.0f);
}

TEST(MatrixArithmetic, ProductWithNoRowsDoesNoArithmetic) {
    // The inner sizes agree at 3, so this is a valid product whose result has shape 0 by 2.
    const FloatMatrix a(0, 3);
    const FloatMatrix c = hcml::multiply(a, filled(3, 2, 1.0f));
    EXPECT_EQ(c.getRows(), 0u);
    EXPECT_EQ(c.getCols(), 2u);
    EXPECT_EQ(c.getCount(), 0u);
}

TEST(MatrixArithmetic, FiftySquareOfTwosGivesTwoHundred) {
    const FloatMatrix m = filled(50, 50, 2.0f);
    const FloatMatrix c = hcml::multiply(m, m);
    for (float e : c) {
        // Each entry sums 50 products of 2 * 2.
        ASSERT_EQ(e, 200.0f);
    }
}

TEST(MatrixArithmetic, ProductRoundsEachStepToSinglePrecisionInOrder) {
    // 1e8 + 1 - 1e8: in float the 1 is lost in the first addition; a double
    // accumulator or a reordered sum would give 1.
    const FloatMatrix a = fromList(1, 3, {1e8f, 1.0f, -1e8f});
    const FloatMatrix b = fromList(3, 1, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(hcml::multiply(a, b)[0], 0.0f);
}

TEST(MatrixArithmetic, MismatchedOperandsAreRejected) {
    EXPECT_THROW(hcml::multiply(filled(2, 3, 1.0f), filled(2, 3, 1.0f)),
                 slib::BadParameterException);
    // The inner sizes match here, 0 and 0, yet the product is refused: an empty inner dimension is
    // an error, while zero rows are not.
    EXPECT_THROW(hcml::multiply(FloatMatrix(2, 0), FloatMatrix(0, 2)), slib::BadParameterException);
}

TEST(MatrixArithmetic, Sum) {
    EXPECT_EQ(hcml::sum(vectorOf({1e8f, 1.0f, -1e8f})), 0.0f);
    EXPECT_EQ(hcml::sum(vectorOf({0.5f, 0.25f, 2.0f})), 2.75f);
    EXPECT_EQ(hcml::sum(FloatVector()), 0.0f);
}

TEST(MatrixArithmetic, PeakAbs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(hcml::peakAbs(vectorOf({-3.0f, 2.0f})), 3.0f);
    // NaN is skipped wherever it stands, so the peak comes from the remaining values.
    EXPECT_EQ(hcml::peakAbs(vectorOf({nan, 1.0f})), 1.0f);
    EXPECT_EQ(hcml::peakAbs(vectorOf({1.0f, nan})), 1.0f);
    EXPECT_EQ(hcml::peakAbs(vectorOf({-INFINITY, 1.0f})), INFINITY);
    EXPECT_EQ(hcml::peakAbs(FloatVector()), 0.0f);
}

TEST(MatrixArithmetic, ScalingAVectorInPlace) {
    FloatVector v = vectorOf({1.0f, -2.0f, 4.0f});
    // A power of two scales these floats without rounding, which permits exact comparison.
    v *= 0.25f;
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], -0.5f);
    EXPECT_EQ(v[2], 1.0f);
}

}  // namespace
