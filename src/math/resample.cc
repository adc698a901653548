/*
 * Converts sample rates by evaluating a windowed-sinc filter directly at each output position.
 * resampleSignal forwards to resampleSignals, which takes its checked parameters from
 * planResampling. For each output sample, collectTaps then lists the input indexes and filter
 * values that meet there, and every signal is summed against that one list. Results gather in
 * separate vectors and replace the outputs only at the end.
 */
#include "math/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace hcml {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The most taps one output sample may need (about 4 x source rate / width).
constexpr double kMostTapsPerOutput = double(1u << 20);

// A rate rounded to whole hertz, or 0 when it lies outside what the
// conversion accepts.
std::uint32_t wholeRate(double rate) {
    // Rounds to the nearest hertz, so 44099.6 becomes 44100 and 7999.5 is just accepted. The range
    // test is negated so that NaN fails it too, and it comes before the cast, which therefore
    // stays in range.
    const double rounded = std::trunc(rate + 0.5);
    if (!(rounded >= kLowestResampleRate && rounded <= kHighestResampleRate)) {
        return 0;
    }
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t greatestCommonDivisor(std::uint32_t a, std::uint32_t b) {
    // Euclid's algorithm: 48000 and 44100 leave remainders 3900, 1200, 300 and 0, giving 300. If a
    // < b, the first round merely swaps them.
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The taps of one output sample: which input samples they meet and their
// (unnormalised) values, plus the sum of every tap of the phase.
struct OutputTaps {
    // Parallel to `values`: entry t of both describes one tap. Taps that fall outside the signal
    // are missing from both but still count in phaseSum.
    std::vector<std::uint32_t> inputs;
    std::vector<double> values;
    double phaseSum = 0;
};

// Tap k of the prototype filter (0 <= k <= 2h): the Blackman-windowed sinc of
// sinc_low_pass.h, computed in double precision, before normalisation.
class Prototype {
public:
    explicit Prototype(const ResamplePlan& plan)
        : halfLength_(plan.halfLength),
          order_(2.0 * static_cast<double>(plan.halfLength)),
          omega_(kTwoPi * plan.cutoff / plan.upsampledRate) {}

    double tap(std::uint64_t k) const {
        // The subtraction wraps for k below the centre, and the signed cast recovers the distance:
        // k = 7 with a half length of 10 gives -3.
        const double b = static_cast<double>(static_cast<std::int64_t>(k - halfLength_));
        // At the centre sin(omega b) / b would be 0 / 0; its limit is omega.
        const double sinc = k == halfLength_ ? omega_ : std::sin(omega_ * b) / b;
        // A half length of 0 would make the window's angle 0 / 0.
        if (order_ == 0.0)
            return sinc;
        const double theta = kTwoPi * static_cast<double>(k) / order_;
        // The window is 0.42 - 0.5 + 0.08 = 0 at both ends and 0.42 + 0.5 + 0.08 = 1 at the
        // centre.
        return sinc * (0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2.0 * theta));
    }

private:
    std::uint64_t halfLength_;
    double order_;
    double omega_;
};

// Output sample m lies at upsampled position p = m D + h of the filter's
// output; tap k meets upsampled input p - k, an input sample when it is a
// multiple of U.
void collectTaps(const ResamplePlan& plan, const Prototype& prototype, std::uint64_t m,
                 std::uint64_t inputLength, OutputTaps& taps) {
    // Clearing keeps the capacity, so the vectors soon stop allocating as `taps` is reused from
    // one output to the next.
    taps.inputs.clear();
    taps.values.clear();
    taps.phaseSum = 0;
    const std::uint64_t p = m * plan.down + plan.halfLength;
    const std::uint64_t last = 2 * plan.halfLength;
    // Starting at p mod U and stepping by U visits just the taps where p - k is a multiple of U.
    // With U = 2, D = 3, h = 5 and m = 1, p is 8: taps 0, 2, 4, 6 and 8 meet inputs 4, 3, 2, 1 and
    // 0, and tap 10 lies before the signal.
    for (std::uint64_t k = p % plan.up; k <= last; k += plan.up) {
        const double value = prototype.tap(k);
        taps.phaseSum += value;
        // Must come before the unsigned subtraction, which would wrap. The value is already in
        // phaseSum, so the ends behave as if zeros surrounded the signal.
        if (k > p)
            continue;
        const std::uint64_t input = (p - k) / plan.up;
        if (input < inputLength) {
            taps.inputs.push_back(static_cast<std::uint32_t>(input));
            taps.values.push_back(value);
        }
    }
}

}  // namespace

ResamplePlan planResampling(double sourceRate, double targetRate, double transitionWidth) {
    // Written as a negation so that NaN is refused as well.
    if (!(transitionWidth > 0.0)) {
        throw slib::BadParameterException("The transition width of a resampling must be positive.");
    }
    const std::uint32_t r1 = wholeRate(sourceRate);
    const std::uint32_t r2 = wholeRate(targetRate);
    if (r1 == 0 || r2 == 0) {
        throw slib::BadParameterException(
            "Cannot resample from " + slib::toString<double>(sourceRate) + " Hz to " +
            slib::toString<double>(targetRate) +
            " Hz: sample rates must lie between 8000 Hz and 768000 Hz.");
    }
    ResamplePlan plan;
    const std::uint32_t g = greatestCommonDivisor(r2, r1);
    // From 44100 to 48000 Hz the divisor is 300, so up is 160 and down is 147.
    plan.up = r2 / g;
    plan.down = r1 / g;
    plan.upsampledRate = sourceRate * plan.up;
    // For 44100 to 48000 Hz with a width of 1000 Hz, the upsampled rate is 7056000 and the half
    // length 14112, or about 176 taps per output.
    const double halfLength = std::trunc(0.5 + 2.0 / (transitionWidth / plan.upsampledRate));
    // Tested in double before the cast below, so a tiny width that yields a huge or infinite half
    // length is refused rather than overflowing the integer.
    if (!((2.0 * halfLength + 1.0) / plan.up < kMostTapsPerOutput)) {
        throw slib::BadParameterException(
            "The transition width of a resampling is too narrow for its sample rates.");
    }
    plan.halfLength = static_cast<std::uint64_t>(halfLength);
    plan.cutoff = std::min(sourceRate, targetRate) * 0.5 - transitionWidth;
    if (!(plan.cutoff > 0.0)) {
        throw slib::BadStateException(
            "The sinc cutoff is not positive. Please increase the sinc truncation.");
    }
    return plan;
}

void resampleSignals(const GenericVector<float>* const* in, GenericVector<float>* const* out,
                     std::size_t count, double sourceRate, double targetRate,
                     double transitionWidth) {
    // Planned before the count is looked at, so bad rates or widths throw even when there are no
    // signals.
    const ResamplePlan plan = planResampling(sourceRate, targetRate, transitionWidth);
    if (count == 0)
        return;
    const std::uint64_t length = in[0]->getLength();
    for (std::size_t i = 1; i < count; ++i) {
        if (in[i]->getLength() != length)
            throw slib::BadParameterException(
                "Signals resampled together must have equal lengths.");
    }
    // Division rounded up: 100 samples at 160 / 147 give 16146 / 147, or 109. An empty input gives
    // 0.
    const std::uint64_t outLength = (std::uint64_t{plan.up} * length + plan.down - 1) / plan.down;
    if (outLength > UINT32_MAX) {
        throw slib::OutOfMemoryException();
    }

    std::vector<GenericVector<float>> results(count);
    for (GenericVector<float>& result : results)
        result.resize(static_cast<std::uint32_t>(outLength));
    const Prototype prototype(plan);
    OutputTaps taps;
    for (std::uint64_t m = 0; m < outLength; ++m) {
        collectTaps(plan, prototype, m, length, taps);
        // Each phase samples the filter at different points and has its own sum; dividing by it
        // gives all phases the same gain for a constant input.
        const double scale = 1.0 / taps.phaseSum;
        for (std::size_t i = 0; i < count; ++i) {
            const float* source = in[i]->getData();
            // Accumulated in double and rounded to float once, at the store.
            double sum = 0;
            for (std::size_t t = 0; t < taps.inputs.size(); ++t)
                sum += taps.values[t] * source[taps.inputs[t]];
            results[i][static_cast<std::uint32_t>(m)] = static_cast<float>(sum * scale);
        }
    }
    // Reached only when every result is complete, so an exception during the checks, allocations
    // or filtering leaves all outputs as they were.
    for (std::size_t i = 0; i < count; ++i)
        *out[i] = std::move(results[i]);
}

void resampleSignal(const GenericVector<float>& in, GenericVector<float>& out, double sourceRate,
                    double targetRate, double transitionWidth) {
    const GenericVector<float>* const inputs[] = {&in};
    GenericVector<float>* const outputs[] = {&out};
    resampleSignals(inputs, outputs, 1, sourceRate, targetRate, transitionWidth);
}

}  // namespace hcml
