#pragma once
// The running distortion of one slot: mono input, adds into the "mono"
// layout bus. Per frame: one-pole low-pass at the cutoff, hard clip of
// edge * 200 * the low-passed sample to -1 .. 1, then a two-pole resonator
// at the EQ centre and bandwidth fed with gain * slot gain * the clipped
// sample. Coefficients are designed every block. Render thread only.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class DistortionState final : public EffectProcessorState {
public:
    explicit DistortionState(double sampleRate) noexcept;

    void process(const EffectProcessContext& context) noexcept override;

private:
    float omega;            // 2 pi / fs, radians per sample per Hz
    float lowpassB = 0.0f;  // low-pass pole, designed per block
    float lowpass = 0.0f;   // low-pass state
    float resonatorOmega = 0.0f;
    float b0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float y1 = 0.0f;  // resonator output one frame ago
    float y2 = 0.0f;  // two frames ago
};

}  // namespace quorl::fx
