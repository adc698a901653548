#include "math/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "math/fir_fast_convolver.h"
#include "math/sinc_low_pass.h"
#include "slib/exceptions.h"

namespace hcml {

namespace {

// The largest half length whose filter and FFT stay within what RealDFT can
// plan (a transform of at most 2^30 samples).
constexpr double kLargestHalfLength = double(1u << 27);

// Block size the streaming filter is set up for.
constexpr std::uint32_t kResampleBlock = 10000;

// A rate rounded to whole hertz, or 0 when it does not round to a value the
// conversion can use.
std::uint32_t wholeRate(double rate) {
    const double rounded = std::trunc(rate + 0.5);
    if (!(rounded >= 1.0 && rounded <= 2147483647.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t greatestCommonDivisor(std::uint32_t a, std::uint32_t b) {
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

}  // namespace

ResamplePlan planResampling(double sourceRate, double targetRate, double transitionWidth) {
    if (!(transitionWidth > 0.0)) {
        throw slib::BadParameterException("The transition width of a resampling must be positive.");
    }
    const std::uint32_t r1 = wholeRate(sourceRate);
    const std::uint32_t r2 = wholeRate(targetRate);
    if (r1 == 0 || r2 == 0) {
        throw slib::BadParameterException(
            "The sample rates of a resampling must lie between 1 Hz and 2147483647 Hz.");
    }
    ResamplePlan plan;
    const std::uint32_t g = greatestCommonDivisor(r2, r1);
    plan.up = r2 / g;
    plan.down = r1 / g;
    plan.upsampledRate = sourceRate * plan.up;
    const double halfLength = std::trunc(0.5 + 2.0 / (transitionWidth / plan.upsampledRate));
    if (!(halfLength < kLargestHalfLength)) {
        throw slib::BadParameterException(
            "The transition width of a resampling is too narrow for its sample rates.");
    }
    plan.halfLength = static_cast<std::uint32_t>(halfLength);
    plan.cutoff = std::min(sourceRate, targetRate) * 0.5 - transitionWidth;
    if (!(plan.cutoff > 0.0)) {
        throw slib::BadStateException(
            "The sinc cutoff is not positive. Please increase the sinc truncation.");
    }
    return plan;
}

void resampleSignal(const GenericVector<float>& in, GenericVector<float>& out, double sourceRate,
                    double targetRate, double transitionWidth) {
    const ResamplePlan plan = planResampling(sourceRate, targetRate, transitionWidth);
    const std::uint32_t up = plan.up;
    const std::uint32_t down = plan.down;

    SincLowPassFilter filter;
    initSincLowPass(plan.halfLength, filter, plan.upsampledRate);
    designSincLowPass(filter, static_cast<float>(plan.cutoff));
    FIRFastConvolverFilter convolver;
    convolver.setup(filter, kResampleBlock);

    // The filter's group delay plus the streaming filter's block delay.
    const std::uint64_t delay = std::uint64_t{plan.halfLength} + convolver.getBlockSize();
    const std::uint64_t length = in.getLength();
    const std::uint64_t upsampledLength = std::uint64_t{up} * length;
    const std::uint64_t total = upsampledLength + delay;
    const std::uint64_t outLength = (upsampledLength + down - 1) / down;
    if (outLength > UINT32_MAX) {
        throw slib::OutOfMemoryException();
    }

    out.resize(static_cast<std::uint32_t>(outLength));
    float* result = out.getData();
    const float* source = in.getData();
    const float upGain = static_cast<float>(up);
    std::uint64_t nextInput = 0;
    std::uint32_t upPhase = 0;
    std::uint32_t downPhase = 0;
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; n < total; ++n) {
        float x = 0.0f;
        if (upPhase == 0 && nextInput < length) {
            x = source[nextInput++] * upGain;
        }
        if (++upPhase == up) {
            upPhase = 0;
        }
        const float y = convolver.filterSample(x);
        if (n >= delay) {
            if (downPhase == 0) {
                result[written++] = y;
            }
            if (++downPhase == down) {
                downPhase = 0;
            }
        }
    }
}

}  // namespace hcml
