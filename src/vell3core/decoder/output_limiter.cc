/*
 * Turns the sample rate into a step length and gain factors per step, so that the limiter moves
 * equally fast at different rates.
 */
#include "vell3core/decoder/output_limiter.h"

#include <cmath>

namespace vell3 {

void OutputLimiter::setUp(double rate) noexcept {
    gain = 1.0f;
    const double steps = rate / 10000.0 + 0.5;
    step = steps >= 1.0 && steps < 2147483647.0 ? static_cast<std::int32_t>(steps) : 1;
    const double stepSeconds = step / rate;
    down = static_cast<float>(std::pow(1e9, -10.0 * stepSeconds));
    up = static_cast<float>(std::pow(100.0, stepSeconds));
    floor = 0.001f;
}

}  // namespace vell3
