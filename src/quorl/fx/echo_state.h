#pragma once
// The running echo of one slot: reads the slot's mono input and adds a
// stereo result into the "stereo" layout bus (left, right).
//
// Two taps read one ring: tap 1 at `delay`, tap 2 at `delay` + `lrDelay`.
// The left channel hears (1 + spread) * tap1 + (1 - spread) * tap2 and the
// right (1 - spread) * tap1 + (1 + spread) * tap2, each times 0.3535 * slot
// gain; the sum of the taps times feedback / 2 is fed back through a
// one-pole low-pass whose amplitude at 5000 Hz is 0.995 - damping.
// Render thread only.

#include "math/delay_line.h"
#include "quorl/effect_processor.h"

namespace quorl::fx {

class EchoParameters;

class EchoState final : public EffectProcessorState {
public:
    // Zeroed ring of the smallest power of two >= trunc(0.614 * fs + 1.5)
    // samples (both taps at their longest, with room to spare); both taps
    // start at the parameters' delays. Throws slib::OutOfMemoryException.
    EchoState(const EchoParameters& parameters, double sampleRate);

    void process(const EffectProcessContext& context) noexcept override;

    // Coefficients of the feedback low-pass y = c0 * x + c1 * y[-1] whose
    // amplitude at 5000 Hz is `amplitude` (0 < amplitude < 1) at `sampleRate`.
    static void designDamping(double amplitude, double sampleRate, float* c0, float* c1) noexcept;

private:
    float sampleRate;
    hcml::dsp::DelayLine ring;
    float targetDelay1;
    float currentDelay1;
    float targetDelay2;
    float currentDelay2;
    float glideStep = 20000.0f;     // samples per frame, both taps
    float designedDamping = 1e20f;  // damping the filter was designed for
    float c0 = 0.0f;
    float c1 = 0.0f;
    float lastWritten = 0.0f;
};

}  // namespace quorl::fx
