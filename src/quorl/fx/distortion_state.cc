#include "quorl/fx/distortion_state.h"

#include <algorithm>
#include <cmath>

#include "quorl/fx/distortion_parameters.h"

namespace quorl::fx {

DistortionState::DistortionState(double sampleRate) noexcept
    : EffectProcessorState(effect_type::distortion, effect_input::mono, effect_output::monoArray),
      omega(static_cast<float>(2.0 * 3.141592653589793 / sampleRate)) {}

void DistortionState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const DistortionParameters&>(*context.parameters);

    // Frequencies above the Nyquist frequency would alias back down (a
    // cutoff of 24000 Hz at 16000 Hz would close the low-pass completely):
    // they are designed at the Nyquist frequency.
    const double nyquistOmega = 3.141592653589793;
    const double w = static_cast<double>(omega);

    // One-pole low-pass with its -3 dB point near the cutoff. Designed in
    // double precision: at low cutoffs the cosine is too close to 1 for
    // single precision.
    const double c = 2.0 - std::cos(std::min(w * p.lowpassCutoff, nyquistOmega));
    lowpassB = static_cast<float>(c - std::sqrt(c * c - 1.0));

    // Two-pole resonator peaking at the centre, normalised to unit gain for
    // white noise (pole radius sqrt r).
    resonatorOmega = static_cast<float>(std::min(w * p.eqCenter, nyquistOmega));
    const float r = std::exp(-omega * p.eqBandwidth);
    a1 = std::cos(resonatorOmega) * 4.0f * r / (1.0f + r);
    b0 = std::sqrt(((1.0f + r) * (1.0f + r) - a1 * a1) * (1.0f - r) / (1.0f + r));
    a2 = -r;

    const float drive = p.edge * 200.0f;
    const float level = p.gain * context.slotGain;
    const float b = lowpassB;
    const float* in = context.input[0];
    float* out = context.output[0];
    float lp = lowpass;
    float ya = y1;
    float yb = y2;
    for (std::int32_t f = 0; f < context.frames; ++f) {
        lp = (1.0f - b) * in[f] + b * lp;
        float m = drive * lp;
        if (m > 1.0f)
            m = 1.0f;
        else if (m < -1.0f)
            m = -1.0f;
        const float y = a2 * yb + a1 * ya + b0 * (level * m);
        yb = ya;
        ya = y;
        out[f] += y;
    }
    lowpass = lp;
    y1 = ya;
    y2 = yb;
}

}  // namespace quorl::fx
