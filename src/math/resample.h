#pragma once
// Rational sample-rate conversion in polyphase form. The conversion is the
// classic one: upsampling by U with zero stuffing, a Blackman-windowed sinc
// low-pass at the upsampled rate, downsampling by D, where U / D is the ratio
// of the rates rounded to whole hertz. Only the filter taps that meet an input
// sample at a kept output sample are ever evaluated, so the work is about
// (output length) x (taps per output) = (output length) x 4 x source rate /
// transition width, whatever the size of U and D; no filter of 2 h + 1 taps
// is ever held. Each output sample is normalised by the sum of its own phase's
// taps, so a constant input converts to the same constant exactly (away from
// the ends). The output is aligned with the input (output sample m lies at
// input time m / targetRate).

#include <cstddef>
#include <cstdint>

#include "math/generic_vector.h"

namespace hcml {

// The sample rates a conversion accepts (Hz, after rounding to whole hertz):
// what sound devices run at.
inline constexpr std::uint32_t kLowestResampleRate = 8000;
inline constexpr std::uint32_t kHighestResampleRate = 768000;

// The parameters of one conversion, as resampleSignal derives them.
struct ResamplePlan {
    std::uint32_t up = 0;          // U = rounded target rate / gcd
    std::uint32_t down = 0;        // D = rounded source rate / gcd
    double upsampledRate = 0;      // source rate x U (not rounded)
    std::uint64_t halfLength = 0;  // h = 2 x upsampled rate / width, rounded to nearest
    double cutoff = 0;             // min(rates) / 2 - width, Hz
};

// Derives the plan and checks it: the refusals of resampleSignal, in the
// same order.
ResamplePlan planResampling(double sourceRate, double targetRate, double transitionWidth);

// Replaces `out` with `in` converted from sourceRate to targetRate (Hz). The
// transition width (Hz) sets the filter: half length 2 fu / width at the
// upsampled rate fu = sourceRate x U, cutoff min(rates) / 2 - width.
// `out` receives ceil(U x length / D) samples.
//
// Throws slib::BadParameterException for a transition width that is not above
// 0, for rates that do not round to kLowestResampleRate ..
// kHighestResampleRate ("Cannot resample from <r1> Hz to <r2> Hz: sample
// rates must lie between 8000 Hz and 768000 Hz."), and for a width so narrow
// that each output would need more than 2^20 taps; slib::BadStateException
// "The sinc cutoff is not positive. Please increase the sinc truncation."
// when the cutoff is not above 0; slib::OutOfMemoryException. `out` is
// untouched by every refusal.
void resampleSignal(const GenericVector<float>& in, GenericVector<float>& out, double sourceRate,
                    double targetRate, double transitionWidth);

// The same conversion for `count` signals of equal length at once (in[i] to
// out[i]); the taps of each output sample are evaluated once for all of
// them. Signals of unequal length throw slib::BadParameterException. An out
// may not be an in.
void resampleSignals(const GenericVector<float>* const* in, GenericVector<float>* const* out,
                     std::size_t count, double sourceRate, double targetRate,
                     double transitionWidth);

}  // namespace hcml
