#pragma once
// The state of the decoder stage's output limiter: the gain that keeps the
// output peak at 0.9 and moves in steps of a few frames (see
// TransformedPipeUPT::limitBlock), falling at 1800 dB/s and rising at
// 40 dB/s. Owned by the thread that writes the pipe.

#include <cstdint>

namespace vell3 {

struct OutputLimiter {
    // Gain 1; step = trunc(rate / 10000 + 0.5) frames, at least 1 (5 at
    // 48 kHz, 4 at 44.1 kHz); down = 1e9^(-10 step / rate); up =
    // 100^(step / rate); both rounded to float.
    void setUp(double rate) noexcept;

    float gain = 1.0f;      // current linear gain
    std::int32_t step = 1;  // frames per gain step
    float up = 1.0f;        // gain factor per step while rising
    float down = 1.0f;      // gain factor per step while falling
    float floor = 0.001f;   // where a rise from a deeper gain restarts
};

}  // namespace vell3
