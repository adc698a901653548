#pragma once
// The range check shared by every effect parameter setter. The bounds are
// floats, so a value that the application writes as the printed bound (0.016
// for a chorus delay) is accepted exactly at the bound. A NaN is never in
// range.

#include <cstdint>

#include "quorl/effect_processor.h"

namespace quorl::fx {

inline bool inRange(float value, float low, float high) noexcept {
    return value >= low && value <= high;
}

// The answer of a float setter: the value is stored when it is in range
// (effect_set::accepted); otherwise the field keeps its value
// (effect_set::badValue).
inline std::int32_t storeInRange(float& field, float value, float low, float high) noexcept {
    if (!inRange(value, low, high))
        return effect_set::badValue;
    field = value;
    return effect_set::accepted;
}

}  // namespace quorl::fx
