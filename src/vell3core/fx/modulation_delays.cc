#include "vell3core/fx/modulation_delays.h"

namespace vell3::fx {

void modulationDelays(double& phase, double step, std::int64_t base, std::int64_t depth,
                      std::uint32_t mask, std::uint32_t n, std::uint32_t* delays,
                      double* phases) noexcept {
    constexpr double kPi = 3.14159265358979323846;
    detail::advancePhases(phase, step, n, phases);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2.0 * phases[i] / kPi;
        const double triangle = t < 1.0 ? t : (t < 3.0 ? 2.0 - t : t - 4.0);
        delays[i] = detail::clampedDelay(
            static_cast<double>(base) + (triangle + 1.0) * static_cast<double>(depth), mask);
    }
}

}  // namespace vell3::fx
