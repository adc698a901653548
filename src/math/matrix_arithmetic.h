#pragma once
// Small numeric operations on single-precision matrices and vectors. Every
// result is rounded to single precision at each step, in the order given, so
// that results are the same on every processor.

#include "math/generic_matrix.h"
#include "math/generic_vector.h"

namespace hcml {

using FloatMatrix = GenericMatrix<float, 1>;
using FloatVector = GenericVector<float, 1>;

// C = A x B, a new A.rows x B.cols matrix. Each element is the sum over k of
// A(i, k) * B(k, j), k increasing, every product and partial sum rounded to
// float. Deliberately a plain scalar triple loop (rows of A, columns of B,
// then k): the processor performance test times it, and a faster kernel
// would change the rating.
// Throws slib::BadParameterException when A.cols differs from B.rows or B has
// no rows, and slib::OutOfMemoryException when the result cannot be made.
FloatMatrix multiply(const FloatMatrix& a, const FloatMatrix& b);

// The elements added in index order to a running float sum from 0; 0 for an
// empty vector.
float sum(const FloatVector& v) noexcept;

// The largest absolute value of the elements; 0 for an empty vector. NaN
// elements never count (a value replaces the maximum only when strictly
// greater).
float peakAbs(const FloatVector& v) noexcept;

}  // namespace hcml
