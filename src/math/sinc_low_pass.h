#pragma once
// Windowed-sinc FIR low-pass design: an odd number of taps centred on
// order / 2, shaped by a Hamming or Blackman window and normalised to unit
// gain at 0 Hz.

#include <cstdint>

#include "math/delay_line.h"
#include "math/generic_vector.h"

namespace hcml {

class SincLowPassFilter {
public:
    static constexpr std::int32_t kHamming = 1;
    static constexpr std::int32_t kBlackman = 2;

    dsp::DelayLine
        history;  // sample history for direct filtering; sized and zeroed by initSincLowPass
    GenericVector<float> taps;  // order + 1 coefficients
    float inverseRate = 0.0f;   // 1 / sample rate
    std::int32_t window = 0;    // kHamming or kBlackman; any other value: no window
    std::int32_t order = 0;     // even; the centre tap is taps[order / 2]
};

// Prepares `filter` for a design of 2h + 1 taps at sample rate fs (Hz):
// Blackman window, order 2h, inverse rate 1/fs, taps resized (destructive),
// history resized to the smallest power of two above 2h and zeroed.
// Throws slib::OutOfMemoryException, also when h is 2^30 or more (the taps
// and the history could not be held).
void initSincLowPass(std::uint32_t halfLength, SincLowPassFilter& filter, double sampleRate);

// Computes the taps for a cutoff of `cutoff` Hz: w = 2 pi fc / fs, tap i =
// sin(w b) / b with b = i - order/2 (w at the centre), times the window, then
// scaled so that the taps sum to 1.
void designSincLowPass(SincLowPassFilter& filter, float cutoff);

}  // namespace hcml
