#pragma once
// Conversions of stored values to the API's 32-bit integers. A float that
// does not fit (the default maximum distance, a far position) saturates at
// the integer range instead of overflowing; NaN gives 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorl {

// Truncated toward zero, saturated.
inline std::int32_t saturatingTruncate(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Rounded to the nearest integer (halves away from zero), saturated.
inline std::int32_t saturatingRound(double value) noexcept {
    return saturatingTruncate(std::round(value));
}

// An unsigned count, saturated at the largest int.
inline std::int32_t saturatingFromUnsigned(std::uint64_t value) noexcept {
    return value > 2147483647u ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(value);
}

}  // namespace quorl
