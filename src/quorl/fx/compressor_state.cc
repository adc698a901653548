/*
 * Narrows the loudness range of a mono signal by scaling each sample with a negative power of its
 * recent mean square, which process carries from block to block in envelope.
 */
#include "quorl/fx/compressor_state.h"

#include <cmath>

#include "quorl/fx/compressor_parameters.h"

namespace quorl::fx {

CompressorState::CompressorState(double sampleRate) noexcept
    : EffectProcessorState(effect_type::compressor, effect_input::mono, effect_output::monoArray),
      alpha(static_cast<float>(std::pow(0.01, 1.0 / sampleRate))),
      oneMinusAlpha(1.0f - alpha) {}

void CompressorState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const CompressorParameters&>(*context.parameters);
    const float g = context.slotGain;
    const float* in = context.input[0];
    float* out = context.output[0];
    float e = envelope;
    if (p.onOff) {
        const float level = 0.5f * g;
        for (std::int32_t f = 0; f < context.frames; ++f) {
            const float x = in[f];
            e = oneMinusAlpha * x * x + alpha * e;
            // A steady input of 1 gives e = 1 and adds 0.5 * g; a steady 0.125 gives e near
            // 0.0156, a factor near 4, and adds 0.25 * g. The added 0.00001 keeps the power finite
            // in silence, where it stops at about 46.
            out[f] += level * x * std::pow(e + 0.00001f, -0.3333f);
        }
    } else {
        // Averaging goes on while the effect is off, so that switching it on starts from the
        // present loudness and not from an old one.
        for (std::int32_t f = 0; f < context.frames; ++f) {
            const float x = in[f];
            e = oneMinusAlpha * x * x + alpha * e;
            out[f] += g * x;
        }
    }
    envelope = e;
}

}  // namespace quorl::fx
