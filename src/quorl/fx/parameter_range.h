#pragma once
// The range check shared by every effect parameter setter. The bounds are
// floats, so a value that the application writes as the printed bound (0.016
// for a chorus delay) is accepted exactly at the bound. A NaN is never in
// range.

namespace quorl::fx {

inline bool inRange(float value, float low, float high) noexcept {
    return value >= low && value <= high;
}

}  // namespace quorl::fx
