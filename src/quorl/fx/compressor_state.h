#pragma once
// The running compressor of one slot: mono input, adds into the "mono"
// layout bus. The envelope e (the input's mean square, a one-pole average
// that falls to 1 % in one second) is tracked every frame; when on, the
// output is 0.5 * slot gain * x * (e + 0.00001)^-0.3333, so that the output
// level follows the cube root of the input's (3 : 1); when off,
// slot gain * x. Render thread only.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class CompressorState final : public EffectProcessorState {
public:
    explicit CompressorState(double sampleRate) noexcept;

    void process(const EffectProcessContext& context) noexcept override;

    float getEnvelope() const noexcept { return envelope; }

private:
    float envelope = 0.0f;
    float alpha;  // 0.01^(1 / fs)
    float oneMinusAlpha;
};

}  // namespace quorl::fx
