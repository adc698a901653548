#pragma once
// Adding and removing 1e-20 rounds every value far below the signal to 0, so
// that a decaying recursive state never lingers in tiny (or denormal) numbers.

namespace hcml {

inline float flushTiny(float v) noexcept { return (v + 1e-20f) - 1e-20f; }

}  // namespace hcml
