#pragma once
// The running ring modulator of one slot: mono input, adds into the "mono"
// layout bus. Per frame: h = x minus its one-pole low-pass at
// (cutoff + 1) Hz (so that a cutoff of 0 still removes DC), then
// out += slot gain * h * w(phase) with w a sinusoid, a sawtooth or a square
// of the modulator frequency. Render thread only.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class RingModulatorState final : public EffectProcessorState {
public:
    explicit RingModulatorState(double sampleRate) noexcept;

    void process(const EffectProcessContext& context) noexcept override;

private:
    float omega;           // 6.2831855 / fs
    float phase = 0.0f;    // oscillator, radians, 0 .. 2 pi
    float lowpass = 0.0f;  // the high-pass's low-pass state
};

}  // namespace quorl::fx
