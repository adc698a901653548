#pragma once
// Converting a transform to another sample rate.

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

// Converts a single-precision transform to newRate (Hz) with a windowed-sinc
// resampler of the given transition width (Hz; the librarians use 0.025 x
// newRate). A gain matrix (start 0, width 1) only takes the new rate, as does
// a transform without filters. Otherwise each window is resampled and scaled
// by oldRate / newRate so that the sum of the taps (the DC gain) is kept; the
// filters become the smallest power of two long that holds the new window at
// its new delay; the window keeps its place in time (a window that began t
// samples before or after time zero begins t x newRate / oldRate samples
// before or after it, rounded half away from zero); silent edges are dropped
// and the result validated. Resampler failures pass through unchanged.
void resampleTransform(TimeDomainTransform<float, 1>& transform, double newRate,
                       double transitionWidth);

}  // namespace vell3::strans
