#pragma once
// Ring sizes of the delay effects: the smallest power of two that holds a
// given number of samples.

#include <bit>
#include <cmath>
#include <cstdint>

#include "slib/exceptions.h"

namespace quorl::fx {

// The smallest power of two >= trunc(samples), at least 1. A count that is
// not finite or beyond 2^28 samples (over a gigabyte of floats, far past any
// output rate) throws slib::OutOfMemoryException instead of wrapping.
inline std::uint32_t ringSizeFor(double samples) {
    const double whole = std::trunc(samples);
    if (!(whole <= 268435456.0))
        throw slib::OutOfMemoryException();
    const std::uint32_t n = whole < 1.0 ? 1u : static_cast<std::uint32_t>(whole);
    return std::bit_ceil(n);
}

}  // namespace quorl::fx
