#pragma once
// The running chorus or flanger of one slot: reads the slot's mono input and
// adds a stereo result into the "stereo" layout bus (left, right).
//
// Two taps read one ring with linear interpolation at D * (u * L + 1) and
// D * (u * R + 1) samples (D the delay, u the depth, L and R the left and
// right LFO values in -1 .. 1, R `phase` ahead); their sum times
// 0.4999 * feedback is fed back. Render thread only.

#include "math/delay_line.h"
#include "quorl/effect_processor.h"

namespace quorl::fx {

class ModulatedDelayParameters;

class ModulatedDelayState final : public EffectProcessorState {
public:
    // Zeroed ring of the smallest power of two >= trunc(0.033 * fs + 1.5)
    // samples (the longest sweep of a chorus); delay and depth start at the
    // parameters' values, the LFO at phase 0. Throws
    // slib::OutOfMemoryException.
    ModulatedDelayState(const ModulatedDelayParameters& parameters, double sampleRate);

    void process(const EffectProcessContext& context) noexcept override;

    // The triangle LFO: -1 .. 1, 0 at psi = 0, 1 at pi / 2, -1 at 3 pi / 2.
    // psi is first brought into [0, 2 pi).
    static float triangleWave(float psi) noexcept;

private:
    float sampleRate;
    float sampleRateReciprocal;
    hcml::dsp::DelayLine ring;
    float targetDelay;  // samples
    float currentDelay;
    float delayStep = 20000.0f;  // samples per frame
    float targetDepth;
    float currentDepth;
    float depthStep;        // 100 / fs per frame
    float lfoPhase = 0.0f;  // radians, 0 .. 2 pi
};

}  // namespace quorl::fx
