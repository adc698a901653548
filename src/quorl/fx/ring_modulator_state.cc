#include "quorl/fx/ring_modulator_state.h"

#include <algorithm>
#include <cmath>

#include "quorl/fx/ring_modulator_parameters.h"

namespace quorl::fx {

namespace {

constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;

}  // namespace

RingModulatorState::RingModulatorState(double sampleRate) noexcept
    : EffectProcessorState(effect_type::ringModulator, effect_input::mono,
                           effect_output::monoArray),
      omega(twoPi / static_cast<float>(sampleRate)) {}

void RingModulatorState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const RingModulatorParameters&>(*context.parameters);
    float delta = p.frequency * omega;
    while (delta >= twoPi)
        delta -= twoPi;
    // The high-pass's low-pass pole at cutoff + 1 Hz, so that a cutoff of 0
    // still removes DC. Designed in double precision: in single precision
    // the cosine of a 1 Hz step rounds to exactly 1, which would close the
    // low-pass and pass DC. Cutoffs above the Nyquist frequency are designed
    // at it instead of aliasing back down.
    const double w =
        std::min((static_cast<double>(p.highpassCutoff) + 1.0) * omega, 3.141592653589793);
    const double c = 2.0 - std::cos(w);
    const float pole = static_cast<float>(c - std::sqrt(c * c - 1.0));
    const float g = context.slotGain;
    const std::int32_t waveform = p.waveform;

    const float* in = context.input[0];
    float* out = context.output[0];
    float s = lowpass;
    float phi = phase;
    for (std::int32_t f = 0; f < context.frames; ++f) {
        const float x = in[f];
        s = (1.0f - pole) * x + pole * s;
        const float h = x - s;
        float w;
        if (waveform == RingModulatorParameters::sinusoid)
            w = std::sin(phi);
        else if (waveform == RingModulatorParameters::square)
            w = phi <= pi ? 1.0f : -1.0f;
        else
            w = phi <= pi ? phi / pi : phi / pi - 2.0f;
        out[f] += g * h * w;
        phi += delta;
        if (phi >= twoPi)
            phi -= twoPi;
    }
    lowpass = s;
    phase = phi;
}

}  // namespace quorl::fx
