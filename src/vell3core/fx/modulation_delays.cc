#include "vell3core/fx/modulation_delays.h"

namespace vell3::fx {

void modulationDelays(double& phase, double step, std::int64_t base, std::int64_t depth,
                      std::uint32_t mask, std::uint32_t n, std::uint32_t* delays) noexcept {
    constexpr double kPi = 3.14159265358979323846;
    // A local copy: `delays` might alias `phase` as far as the compiler
    // knows, which would send each step through memory.
    double now = phase;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2.0 * detail::nextPhase(now, step) / kPi;
        const double triangle = t < 1.0 ? t : (t < 3.0 ? 2.0 - t : t - 4.0);
        delays[i] = detail::clampedDelay(
            static_cast<double>(base) + (triangle + 1.0) * static_cast<double>(depth), mask);
    }
    phase = now;
}

}  // namespace vell3::fx
