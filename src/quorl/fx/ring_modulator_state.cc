#include "quorl/fx/ring_modulator_state.h"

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
    const float c = 2.0f - std::cos((p.highpassCutoff + 1.0f) * omega);
    const float pole = c - std::sqrt(c * c - 1.0f);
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
