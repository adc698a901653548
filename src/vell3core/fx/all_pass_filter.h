#pragma once
// A Schroeder all-pass section on a power-of-two ring: the reverb's input and
// output diffusers. Render thread only; no allocation after set-up.

#include <cstdint>

#include "math/delay_line.h"

namespace vell3::fx {

class AllPassFilter {
public:
    // Delay d = trunc(seconds * fs + 0.5) samples (at least 1) and gain
    // g = -10^(-3 d / max(0.1 fs, 1)), so that each pass round the loop falls
    // by 60 dB in 0.1 s. The ring holds the smallest power of two at or above
    // trunc(0.02 fs + 1.5) samples (and above the delay), cleared. Throws
    // slib::OutOfMemoryException.
    void setUp(double seconds, double sampleRate);

    // Filters n samples in place with gain gScaled (the gain times the
    // current diffusion, prepared by scaledGain):
    // w = x + g' * w[-d]; y = w[-d] - g' * w.
    void process(float* samples, std::uint32_t n, float gScaled) noexcept {
        float* ring = line_.getBuffer();
        const std::uint32_t mask = line_.getMask();
        std::uint32_t pos = line_.getPosition();
        const std::uint32_t back = delay_ - 1;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float b = ring[(pos + back) & mask];
            pos = (pos + mask) & mask;
            const float w = (samples[i] + gScaled * b + 1e-20f) - 1e-20f;
            ring[pos] = w;
            samples[i] = b - gScaled * w;
        }
        line_.setPosition(pos);
    }

    // The same in SSE, bit for bit: four consecutive samples at a time, which
    // only read ring samples written at least `delay` samples earlier; a
    // delay below 4 runs the scalar form.
    void processSSE(float* samples, std::uint32_t n, float gScaled) noexcept;

    // g times diffusion with tiny values rounded to 0.
    float scaledGain(float diffusion) const noexcept {
        return (gain_ * diffusion + 1e-20f) - 1e-20f;
    }

    std::uint32_t delay() const noexcept { return delay_; }  // samples
    float gain() const noexcept { return gain_; }
    std::uint32_t ringSize() const noexcept { return line_.getSize(); }

private:
    hcml::dsp::DelayLine line_;
    std::uint32_t delay_ = 1;
    float gain_ = 0.0f;
};

}  // namespace vell3::fx
