#pragma once
// Rational sample-rate conversion: upsampling by U with zero stuffing, a
// windowed-sinc low-pass at the upsampled rate applied by FFT overlap-add, and
// downsampling by D, where U / D is the ratio of the rates rounded to whole
// hertz. The output is aligned with the input (the filter's delays are
// removed) and has unit gain at 0 Hz.

#include <cstdint>

#include "math/generic_vector.h"

namespace hcml {

// The parameters of one conversion, as resampleSignal derives them.
struct ResamplePlan {
    std::uint32_t up = 0;        // U = rounded target rate / gcd
    std::uint32_t down = 0;      // D = rounded source rate / gcd
    double upsampledRate = 0;    // source rate x U (not rounded)
    std::uint32_t halfLength = 0;  // h = 2 x upsampled rate / width, rounded to nearest
    double cutoff = 0;           // min(rates) / 2 - width, Hz
};

// Derives the plan and checks it: the refusals of resampleSignal (all but the
// allocation failures), in the same order.
ResamplePlan planResampling(double sourceRate, double targetRate, double transitionWidth);

// Replaces `out` with `in` converted from sourceRate to targetRate (Hz). The
// transition width (Hz) sets the filter: half length 2 fu / width at the
// upsampled rate fu = sourceRate x U, cutoff min(rates) / 2 - width.
// `out` receives ceil(U x length / D) samples.
//
// Throws slib::BadParameterException for a transition width that is not above
// 0, for rates that do not round to 1 .. 2147483647 Hz, and for a width so
// narrow that the filter cannot be built; slib::BadStateException "The sinc
// cutoff is not positive. Please increase the sinc truncation." when the
// cutoff is not above 0; slib::OutOfMemoryException. `out` is untouched by
// every refusal.
void resampleSignal(const GenericVector<float>& in, GenericVector<float>& out, double sourceRate,
                    double targetRate, double transitionWidth);

}  // namespace hcml
