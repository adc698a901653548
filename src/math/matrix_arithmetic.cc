/*
 * Computes products, sums and peaks with plain scalar loops over row-major arrays. The operands
 * are only read and a product gets its own matrix, so a caller may pass one matrix as both
 * factors.
 */
#include "math/matrix_arithmetic.h"

#include <cmath>

#include "slib/exceptions.h"

namespace hcml {

FloatMatrix multiply(const FloatMatrix& a, const FloatMatrix& b) {
    const std::uint32_t inner = b.getRows();
    // An inner size of 0 is refused because each sum starts from the product at k = 0, which must
    // exist.
    if (a.getCols() != inner || inner == 0) {
        throw slib::BadParameterException(
            "Matrix product needs as many columns on the left as rows on the right.");
    }
    const std::uint32_t rows = a.getRows();
    const std::uint32_t cols = b.getCols();
    FloatMatrix c(rows, cols);
    const float* ad = a.getData();
    const float* bd = b.getData();
    float* cd = c.getData();
    for (std::uint32_t i = 0; i < rows; ++i) {
        const float* aRow = ad + std::size_t{i} * inner;
        for (std::uint32_t j = 0; j < cols; ++j) {
            // Column j starts at element j and advances by cols: in a 2 x 3 matrix, column 1 is
            // elements 1 and 4.
            const float* bCol = bd + j;
            // Each product and sum is a float expression; the build disables
            // contraction into fused multiply-adds.
            float s = aRow[0] * bCol[0];
            for (std::uint32_t k = 1; k < inner; ++k) {
                const float p = aRow[k] * bCol[std::size_t{k} * cols];
                s = s + p;
            }
            cd[std::size_t{i} * cols + j] = s;
        }
    }
    return c;
}

float sum(const FloatVector& v) noexcept {
    float s = 0.0f;
    for (std::uint32_t i = 0; i < v.getCount(); ++i) {
        s = s + v[i];
    }
    return s;
}

float peakAbs(const FloatVector& v) noexcept {
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < v.getCount(); ++i) {
        const float a = std::fabs(v[i]);
        if (a > peak) {
            peak = a;
        }
    }
    return peak;
}

}  // namespace hcml
