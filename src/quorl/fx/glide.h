#pragma once
// The per-block glide of the delay effects' parameters toward their targets.

namespace quorl::fx {

// Moves `current` toward `target` by at most `step` (step >= 0); never
// passes the target.
inline float glide(float current, float target, float step) noexcept {
    if (current < target)
        return current + step < target ? current + step : target;
    if (current > target)
        return current - step > target ? current - step : target;
    return current;
}

}  // namespace quorl::fx
