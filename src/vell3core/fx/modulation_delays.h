#pragma once
// The read delays of the reverb's modulated late input while its base delay
// and depth hold still: a triangle of the phase (radians, 0..2 pi) swings
// the delay between base and base + 2 depth samples,
//   t = 2 phase / pi, triangle = t < 1 ? t : t < 3 ? 2 - t : t - 4,
//   delay = trunc(base + (triangle + 1) depth), clamped to 0 .. mask,
// and the phase advances by `step` per sample, less 2 pi once it passes
// 2 pi. The SSE2 form gives the scalar form's delays exactly: the same double
// operations in the same order, two samples at a time. Render thread; no
// allocation.

#include <cstdint>

namespace vell3::fx {

// Writes the delays of n samples to delays[0..n) and advances `phase`.
void modulationDelays(double& phase, double step, std::int64_t base, std::int64_t depth,
                      std::uint32_t mask, std::uint32_t n, std::uint32_t* delays) noexcept;
void modulationDelaysSSE2(double& phase, double step, std::int64_t base, std::int64_t depth,
                          std::uint32_t mask, std::uint32_t n, std::uint32_t* delays) noexcept;

namespace detail {

// The delay of one sample from its swing `v` = base + (triangle + 1) depth:
// trunc(v) clamped to 0 .. mask (0 for a value that is not a number).
inline std::uint32_t clampedDelay(double v, std::uint32_t mask) noexcept {
    if (!(v >= 1.0)) {
        return 0;
    }
    return v >= static_cast<double>(mask)
               ? mask
               : static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

// The phase of the current sample; moves `phase` on to the next one.
inline double nextPhase(double& phase, double step) noexcept {
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    const double now = phase;
    phase += step;
    if (phase > kTwoPi) {
        phase -= kTwoPi;
    }
    return now;
}

}  // namespace detail
}  // namespace vell3::fx
