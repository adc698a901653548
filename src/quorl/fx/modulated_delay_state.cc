/*
 * Runs the chorus and flanger sample by sample: each frame moves delay and depth toward their
 * targets, reads two swept taps, adds them to the outputs and writes the input plus feedback into
 * the ring. The ring is filled downwards, so higher indices hold older samples. Ring position,
 * oscillator phase and the gliding values carry over between blocks, which keeps the sound
 * continuous.
 */
#include "quorl/fx/modulated_delay_state.h"

#include <cmath>

#include "quorl/fx/glide.h"
#include "quorl/fx/modulated_delay_parameters.h"
#include "quorl/fx/ring_size.h"

namespace quorl::fx {

namespace {

constexpr float twoPi = 6.2831855f;

// Ring value `delay` samples behind the previous write, linearly
// interpolated.
inline float readTap(const float* buffer, std::uint32_t mask, std::uint32_t pos,
                     float delay) noexcept {
    // A delay of 2.25 gives i = 2 and mixes 0.75 of the sample at pos + 2 with 0.25 of the older
    // one at pos + 3. The delay must not be negative, because it is converted to an unsigned
    // index.
    const std::uint32_t i = static_cast<std::uint32_t>(delay);
    const float fraction = delay - static_cast<float>(i);
    return buffer[(pos + i) & mask] * (1.0f - fraction) + fraction * buffer[(pos + i + 1) & mask];
}

}  // namespace

ModulatedDelayState::ModulatedDelayState(const ModulatedDelayParameters& parameters, double rate)
    : EffectProcessorState(parameters.type, effect_input::mono, effect_output::stereoArray),
      sampleRate(static_cast<float>(rate)),
      sampleRateReciprocal(1.0f / static_cast<float>(rate)) {
    // The longest tap is 0.016 s at depth 1, swept to 0.032 s. At 48000 Hz that is 1536 samples,
    // and the size asked for is 1585, which leaves room for the interpolation neighbour.
    ring.resize(ringSizeFor(0.033 * rate + 1.5));
    ring.clear();
    // Starting at the targets avoids an audible glide in the first block.
    targetDelay = currentDelay = parameters.delay * sampleRate;
    targetDepth = currentDepth = parameters.depth;
    depthStep = 100.0f * sampleRateReciprocal;
}

float ModulatedDelayState::triangleWave(float psi) noexcept {
    // Bring into [0, 2 pi); a sum of a phase and an offset is at most one
    // turn outside.
    while (psi < 0.0f)
        psi += twoPi;
    while (psi >= twoPi)
        psi -= twoPi;
    // The factor is 2 / pi, so t counts quarter turns from 0 to 4. For psi = pi, t is 2 and the
    // result is 0.
    const float t = psi * 0.63661975f;
    if (t < 1.0f)
        return t;
    if (t < 3.0f)
        return 2.0f - t;
    return t - 4.0f;
}

void ModulatedDelayState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const ModulatedDelayParameters&>(*context.parameters);
    targetDepth = p.depth;
    targetDelay = p.delay * sampleRate;
    const float offset = p.phase;
    const float increment = p.rate * twoPi * sampleRateReciprocal;
    // Two taps are summed, so the factor just under one half keeps the loop gain below 1 even at
    // feedback 1 or -1, and the echoes die away.
    const float fb = 0.4999f * p.feedback;
    const float g = context.slotGain;
    const bool sinusoid = p.waveform == ModulatedDelayParameters::sinusoid;

    const float* in = context.input[0];
    float* left = context.output[0];
    float* right = context.output[1];
    float* buffer = ring.getBuffer();
    const std::uint32_t mask = ring.getMask();
    std::uint32_t pos = ring.getPosition();
    float phi = lfoPhase;

    for (std::int32_t f = 0; f < context.frames; ++f) {
        currentDelay = glide(currentDelay, targetDelay, delayStep);
        currentDepth = glide(currentDepth, targetDepth, depthStep);
        const float d = currentDelay;
        const float u = currentDepth;
        float l;
        float r;
        if (sinusoid) {
            l = std::sin(phi);
            r = std::sin(phi + offset);
        } else {
            l = triangleWave(phi);
            r = triangleWave(phi + offset);
        }
        // u * L + 1 >= 0, so neither tap reads ahead of the newest sample.
        const float j = readTap(buffer, mask, pos, d * (u * l + 1.0f));
        const float k = readTap(buffer, mask, pos, d * (u * r + 1.0f));
        left[f] += g * j;
        right[f] += g * k;
        // At most 10 Hz the increment is a tiny part of a turn at audio rates, so one subtraction
        // is enough to wrap.
        phi += increment;
        if (phi > twoPi)
            phi -= twoPi;
        // The write follows both reads, so a tap at delay 0 returns the previous frame's sample.
        // The feedback uses the taps before the slot gain, so changing that gain does not alter
        // the decay.
        pos = (pos - 1) & mask;
        buffer[pos] = in[f] + fb * (j + k);
    }
    ring.setPosition(pos);
    lfoPhase = phi;
}

}  // namespace quorl::fx
