#pragma once
// Small value rules shared by the AL entry points.

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorl {

inline bool isFinite(float value) noexcept { return std::isfinite(value); }

// A float as an AL integer, truncated toward zero. Values beyond the int
// range give its nearest end and NaN gives 0, where a plain conversion would
// be undefined.
inline std::int32_t truncateToInt(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace quorl
