#include "math/sinc_low_pass.h"

#include <bit>
#include <cmath>

#include "slib/exceptions.h"

namespace hcml {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void initSincLowPass(std::uint32_t halfLength, SincLowPassFilter& filter, double sampleRate) {
    // 2h + 1 taps and a history of the power of two above 2h must fit the
    // 32-bit sizes of the containers.
    if (halfLength >= (1u << 30)) {
        throw slib::OutOfMemoryException();
    }
    const std::uint32_t order = 2 * halfLength;
    filter.window = SincLowPassFilter::kBlackman;
    filter.order = static_cast<std::int32_t>(order);
    filter.inverseRate = static_cast<float>(1.0 / sampleRate);
    filter.taps.resize(order + 1);
    filter.history.resize(std::bit_ceil(order + 1));
    filter.history.clear();
}

void designSincLowPass(SincLowPassFilter& filter, float cutoff) {
    const std::int32_t n = filter.order;
    const std::int32_t h = n / 2;
    float* taps = filter.taps.getData();

    const double w = static_cast<double>(filter.inverseRate * cutoff) * kTwoPi;
    for (std::int32_t i = 0; i <= n; ++i) {
        const double b = i - h;
        taps[i] = static_cast<float>(std::sin(w * b) / b);
    }
    taps[h] = static_cast<float>(w);  // the limit of sin(w b) / b at b = 0

    // A single tap (order 0) has no window: theta = 2 pi i / n is undefined.
    for (std::int32_t i = 0; n > 0 && i <= n; ++i) {
        const double theta = kTwoPi * i / n;
        float factor = 1.0f;
        if (filter.window == SincLowPassFilter::kHamming) {
            factor = static_cast<float>(0.53836 - 0.46164 * std::cos(theta));
        } else if (filter.window == SincLowPassFilter::kBlackman) {
            factor = static_cast<float>(0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2 * theta));
        } else {
            break;
        }
        taps[i] *= factor;
    }

    float sum = 0.0f;
    for (std::int32_t i = 0; i <= n; ++i) {
        sum += taps[i];
    }
    const float normalise = 1.0f / sum;
    for (std::int32_t i = 0; i <= n; ++i) {
        taps[i] *= normalise;
    }
}

}  // namespace hcml
