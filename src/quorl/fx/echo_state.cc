/*
 * Runs a two-tap echo over a single ring that holds the filtered mix of input and feedback. Each
 * block refreshes the delay targets and, if damping changed, the filter; then each frame reads
 * both taps, adds them to left and right, and writes one new sample. Blocks with settled delays
 * take a loop with fixed tap offsets, while a changed delay sends the block through the loop that
 * moves the taps. Ring position and filter memory carry over between blocks.
 */
#include "quorl/fx/echo_state.h"

#include <cmath>

#include "quorl/fx/echo_parameters.h"
#include "quorl/fx/glide.h"
#include "quorl/fx/ring_size.h"

namespace quorl::fx {

EchoState::EchoState(const EchoParameters& parameters, double rate)
    : EffectProcessorState(effect_type::echo, effect_input::mono, effect_output::stereoArray),
      sampleRate(static_cast<float>(rate)) {
    // At 48000 Hz this asks for 29473 samples and gets 32768, while the longest taps reach back
    // 29328. The power of two lets a mask wrap the indices.
    ring.resize(ringSizeFor(0.614 * rate + 1.5));
    ring.clear();
    // With current equal to target, an unchanged delay lets the first block use the fixed loop.
    targetDelay1 = currentDelay1 = parameters.delay * sampleRate;
    targetDelay2 = currentDelay2 = parameters.lrDelay * sampleRate;
}

void EchoState::designDamping(double amplitude, double rate, float* outC0, float* outC1) noexcept {
    // One-pole low-pass (1 - a) / (1 - a z^-1) solved for |H| = G at 5000 Hz.
    const double g = amplitude;
    const double c = std::cos(2.0 * 3.141592653589793 * 5000.0 / rate);
    // Setting |H|^2 = G^2 gives a quadratic in a whose two roots multiply to 1. The minus sign
    // takes the root inside the unit circle, which keeps the filter stable. An amplitude of 0.495
    // at 48000 Hz gives a near 0.695. An amplitude of 1 would divide by zero.
    const double a =
        (1.0 - c * g * g - g * std::sqrt(g * g * (c * c - 1.0) + 2.0 * (1.0 - c))) / (1.0 - g * g);
    *outC0 = static_cast<float>(1.0 - a);
    *outC1 = static_cast<float>(a);
}

void EchoState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const EchoParameters&>(*context.parameters);
    targetDelay1 = p.delay * sampleRate;
    targetDelay2 = p.lrDelay * sampleRate;
    // designedDamping starts at 1e20, outside the settable range, so the first block designs the
    // filter; later blocks do so only after a change.
    if (p.damping != designedDamping) {
        designDamping(0.995 - static_cast<double>(p.damping), sampleRate, &c0, &c1);
        designedDamping = p.damping;
    }
    const float t = 0.3535f * context.slotGain;
    // Halved because the two taps are summed: even with feedback at 1, two equal taps return at
    // their own size and not at twice it.
    const float a = 0.5f * p.feedback;
    const float s = p.spread;
    const float* in = context.input[0];
    float* left = context.output[0];
    float* right = context.output[1];
    const std::int32_t frames = context.frames;
    float* buffer = ring.getBuffer();
    const std::uint32_t mask = ring.getMask();
    std::uint32_t pos = ring.getPosition();
    float written = lastWritten;

    std::int32_t f = 0;
    // Only the loop below moves the current delays, so one changed delay sends the whole block
    // there.
    if (currentDelay1 == targetDelay1 && currentDelay2 == targetDelay2) {
        // Fixed taps: four frames at a time.
        const std::uint32_t i1 = static_cast<std::uint32_t>(currentDelay1);
        const std::uint32_t i2 = i1 + static_cast<std::uint32_t>(currentDelay2);
        for (; f + 4 <= frames; f += 4) {
            for (int k = 0; k < 4; ++k) {
                const float f1 = buffer[(pos + i1) & mask];
                const float f2 = buffer[(pos + i2) & mask];
                // With s = -1, f1 = 0.4 and f2 = 0.1, h is -0.3 and sum 0.5: left gets 0.2, twice
                // tap 2, and right 0.8, twice tap 1.
                const float h = s * (f1 - f2);
                const float sum = f1 + f2;
                left[f + k] += t * (sum + h);
                right[f + k] += t * (sum - h);
                // The position runs downwards, so older samples lie at higher offsets. Both taps
                // are read before this write; even a zero delay therefore hears the previous
                // frame's sample, not its own.
                pos = (pos - 1) & mask;
                written = c0 * (in[f + k] + a * sum) + c1 * written;
                buffer[pos] = written;
            }
        }
    }
    // Handles the frames left over from the groups of four, or the whole block while a delay
    // differs from its target. The offsets are recomputed each frame because the delays may move.
    for (; f < frames; ++f) {
        currentDelay1 = glide(currentDelay1, targetDelay1, glideStep);
        currentDelay2 = glide(currentDelay2, targetDelay2, glideStep);
        const std::uint32_t i1 = static_cast<std::uint32_t>(currentDelay1);
        const std::uint32_t i2 = i1 + static_cast<std::uint32_t>(currentDelay2);
        const float f1 = buffer[(pos + i1) & mask];
        const float f2 = buffer[(pos + i2) & mask];
        const float h = s * (f1 - f2);
        const float sum = f1 + f2;
        left[f] += t * (sum + h);
        right[f] += t * (sum - h);
        pos = (pos - 1) & mask;
        written = c0 * (in[f] + a * sum) + c1 * written;
        buffer[pos] = written;
    }
    ring.setPosition(pos);
    lastWritten = written;
}

}  // namespace quorl::fx
