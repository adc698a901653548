/*
 * Filters every channel of a sound field with the same three second-order sections: one for both
 * shelves, one for each peak. Each block designs the coefficients once from the current
 * parameters, copies them into the cascade of each channel, then adds the filtered input times the
 * slot gain to the output. Sharing one design keeps the balance between channels, while separate
 * cascades keep their signals apart.
 */
#include "quorl/fx/equalizer_state.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "math/flush_tiny.h"
#include "quorl/fx/equalizer_parameters.h"

namespace quorl::fx {

namespace {

// Largest tangent arguments: just below pi / 2, so that tan stays finite.
constexpr float shelfLimit = 1.5704823f;
constexpr float peakLimit = 1.5079645f;

// First-order section b0 + b1 z^-1 over 1 + a z^-1.
struct FirstOrder {
    float b0;
    float b1;
    float a;
};

}  // namespace

EqualizerState_v2::EqualizerState_v2(double rate, int order)
    : EffectProcessorState(effect_type::equalizer, effect_input::fullOrder,
                           effect_output::soundField),
      sampleRate(static_cast<float>(rate)),
      maximumFrequency(0.49f * sampleRate),
      piOverRate(3.1415927f / sampleRate),
      twoPiOverRate(2.0f * 3.1415927f / sampleRate),
      channelCount((order + 1) * (order + 1)) {
    // Rejects a bad order before anything is allocated. Order n has (n + 1)^2 channels, so 1 .. 5
    // gives 4 to 36, and order 3 gives 16.
    if (order < 1 || order > 5)
        SLIB_UNREACHABLE();
    // The nothrow form returns null when memory runs out, so that the failure can be reported as
    // the library's own exception.
    cascades.reset(new (std::nothrow) Cascade[static_cast<std::size_t>(channelCount)]);
    if (!cascades)
        throw slib::OutOfMemoryException();
}

void EqualizerState_v2::design(const vell3::fx::ParametricEQParameters<float>& p,
                               Cascade::Section* sections) const noexcept {
    // Low shelf: gain G below the cutoff, 1 at the Nyquist frequency.
    FirstOrder low;
    {
        const float g = p.lowGain;
        const float t = 2.0f * std::tan(std::min(piOverRate * p.lowCutoff, shelfLimit));
        // Moving the pole with g only for a boost makes boost and cut mirror images: a gain of 2
        // followed by 0.5 at the same cutoff cancels out.
        const float a = g > 1.0f ? (t - g) / (t + g) : (t - 1.0f) / (t + 1.0f);
        // This h fixes both ends: at DC the section gives 1 + 2h / (1 + a) = g, and at Nyquist h
        // cancels and leaves 1.
        const float h = (g - 1.0f) * (a + 1.0f) * 0.5f;
        low = {1.0f + h, a + h, a};
    }
    // High shelf: 1 at DC, gain G above the cutoff.
    FirstOrder high;
    {
        const float g = p.highGain;
        float t = std::tan(std::min(piOverRate * p.highCutoff, shelfLimit)) * 0.5f;
        // Plays the part that g has in the low shelf's pole, again so that boost and cut cancel.
        if (g > 1.0f)
            t *= g;
        const float a = (t - 1.0f) / (t + 1.0f);
        const float h = (g - 1.0f) * (1.0f - a) * 0.5f;
        high = {1.0f + h, a - h, a};
    }
    // Multiplies out the two first-order shelves into one second-order section, so four bands cost
    // only three sections. The denominator (1 + low.a z^-1)(1 + high.a z^-1) gives the sum as a1
    // and the product as a2.
    Cascade::Section& shelves = sections[0];
    shelves.a1 = hcml::flushTiny(low.a + high.a);
    shelves.a2 = hcml::flushTiny(low.a * high.a);
    shelves.b0 = hcml::flushTiny(low.b0 * high.b0);
    shelves.b1 = hcml::flushTiny(low.b0 * high.b1 + low.b1 * high.b0);
    shelves.b2 = hcml::flushTiny(low.b1 * high.b1);

    // Peaks: H = (1 + G) / 2 + (1 - G) / 2 * A(z), A a second-order all-pass
    // whose phase is -pi at the centre, so that |H| = G there.
    const auto peak = [this](float g, float centre, float width, Cascade::Section& s) {
        // Keeps the centre below Nyquist: at 8000 Hz a centre of 8000 Hz is designed at 3920.
        const float w0 = twoPiOverRate * std::min(centre, maximumFrequency);
        // Width is a fraction of the centre, so the same setting spans more hertz at a higher
        // centre. The limit keeps the angle below pi / 2, where the tangent would change sign.
        const float t = std::tan(std::min(width * w0, peakLimit));
        // For a cut this stays at 1, which gives the peaks the same mirror symmetry as the
        // shelves.
        const float boost = std::max(g, 1.0f);
        const float k = (t - boost) / (t + boost);
        const float a1 = -(1.0f - k) * std::cos(w0);
        s.a1 = hcml::flushTiny(a1);
        s.a2 = hcml::flushTiny(-k);
        s.b0 = hcml::flushTiny(1.0f + (1.0f + k) * (g - 1.0f) * 0.5f);
        s.b1 = hcml::flushTiny(a1);
        s.b2 = hcml::flushTiny(-k - (1.0f + k) * (g - 1.0f) * 0.5f);
    };
    peak(p.mid1Gain, p.mid1Center, p.mid1Width, sections[1]);
    peak(p.mid2Gain, p.mid2Center, p.mid2Width, sections[2]);
}

void EqualizerState_v2::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const EqualizerParameters&>(*context.parameters);
    // Designed once into a local, because the tangents and cosines are the same for every channel.
    Cascade::Section designed[3];
    design(p, designed);
    const float g = context.slotGain;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        Cascade& cascade = cascades[static_cast<std::size_t>(c)];
        for (int s = 0; s < 3; ++s) {
            Cascade::Section& section = cascade.sections[s];
            // Only the five coefficients are copied. Assigning the whole section would also
            // overwrite anything else it carries from the last block with values from the local.
            section.a1 = designed[s].a1;
            section.a2 = designed[s].a2;
            section.b0 = designed[s].b0;
            section.b1 = designed[s].b1;
            section.b2 = designed[s].b2;
        }
        const float* in = context.input[c];
        float* out = context.output[c];
        // Samples must pass through a channel's cascade in order, one call per frame. The slot
        // gain is applied after the filter, so changing it does not disturb the filter's memory.
        for (std::int32_t f = 0; f < context.frames; ++f)
            out[f] += cascade.process(in[f]) * g;
    }
}

}  // namespace quorl::fx
