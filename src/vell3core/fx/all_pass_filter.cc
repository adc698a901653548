/*
 * Turns a time and a sample rate into the whole-sample delay, loop gain and cleared ring that the
 * filter's process loops run on.
 */
#include "vell3core/fx/all_pass_filter.h"

#include <algorithm>
#include <cmath>

namespace vell3::fx {

namespace {

std::uint32_t powerOfTwoAtLeast(std::uint64_t n) {
    std::uint32_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    return size;
}

}  // namespace

void AllPassFilter::setUp(double seconds, double sampleRate) {
    const double d = std::floor(seconds * sampleRate + 0.5);
    // A time that rounds to 0 still gives 1, since process() reads at delay_ - 1.
    delay_ = d < 1.0 ? 1u : static_cast<std::uint32_t>(d);
    gain_ = static_cast<float>(-std::pow(10.0, -3.0 * delay_ / std::max(0.1 * sampleRate, 1.0)));
    const double minimum = std::floor(0.02 * sampleRate + 1.5);
    line_.resize(powerOfTwoAtLeast(
        std::max<std::uint64_t>(static_cast<std::uint64_t>(minimum), delay_ + 1u)));
    line_.clear();
}

}  // namespace vell3::fx
