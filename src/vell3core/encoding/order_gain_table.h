#pragma once
// One gain per spherical-harmonic order as a function of the ratio of a
// source's distance to its radius. A large or near source is widened by
// fading its higher orders: at ratio 0 (the listener inside the source) only
// order 0 remains; far away every order has gain 1 (a point source).
//
// Rows r = 0..322 hold the gains for the ratio x = e^((r - 161.5) / 32), so
// rows are 1/32 of a natural-log unit apart and row 161.5 stands for x = 1.
// Built once per renderer start for the configured order and read-only
// afterwards, so lookups from the render thread need no lock.

#include "math/generic_matrix.h"

namespace vell3 {

class OrderGainTable {
public:
    static constexpr int rowCount = 323;
    static constexpr int maxOrder = 5;

    // Builds the table for orders 0..order, order 1 to 5.
    // Throws slib::BadParameterException for any other order and
    // slib::OutOfMemoryException when the table cannot be allocated.
    explicit OrderGainTable(int order);

    // Writes order + 1 gains (order 0 first) for the ratio x >= 0: the row
    // pair around position ln(x) * 32 + 161.5 interpolated linearly; row 0
    // below position 1 (also for x = 0), the last row (all 1) from position
    // 322 up (also for x = +infinity). A NaN ratio (or a negative one, whose
    // logarithm is NaN) writes 1 for every order, leaving the gains
    // unscaled. Render thread: no allocation, no failure.
    void lookup(float x, float* out) const noexcept;

    int getOrder() const noexcept { return static_cast<int>(gains.getCols()) - 1; }
    // rowCount rows, order + 1 columns.
    const hcml::GenericMatrix<float, 1>& getGains() const noexcept { return gains; }

private:
    float scale = 32.0f;    // rows per natural-log unit of the ratio
    float offset = 161.5f;  // the row of ratio 1
    hcml::GenericMatrix<float, 1> gains;
};

}  // namespace vell3
