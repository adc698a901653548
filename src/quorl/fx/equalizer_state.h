#pragma once
// The running equalizer of one slot: filters every channel of the
// full-order sound field (ACN, (order + 1)^2 channels) with the same
// four-band curve, so that directions are kept, and adds the result times
// the slot gain into the same channel of the spherical-harmonic bus.
//
// Three second-order sections per channel: the product of the two shelves,
// then the two peaks. Coefficients are designed every block from the
// parameters; the section states carry over. Render thread only.

#include <cstdint>
#include <memory>

#include "math/fixed_cascade_processor.h"
#include "quorl/effect_processor.h"
#include "vell3core/fx/parametric_eq_parameters.h"

namespace quorl::fx {

class EqualizerState_v2 final : public EffectProcessorState {
public:
    using Cascade = hcml::dsp::FixedCascadeProcessor<float, 3>;

    // Zeroed sections for (order + 1)^2 channels; `order` 1 .. 5, another
    // throws slib::IntegrityFailureException. Throws
    // slib::OutOfMemoryException.
    EqualizerState_v2(double sampleRate, int order);

    void process(const EffectProcessContext& context) noexcept override;

    // Writes the coefficients (not the states) of the three sections for
    // `parameters` at this state's rate. Peak centres above 0.49 * fs are
    // designed at 0.49 * fs.
    void design(const vell3::fx::ParametricEQParameters<float>& parameters,
                Cascade::Section* sections) const noexcept;

    std::int32_t getChannelCount() const noexcept { return channelCount; }

private:
    float sampleRate;
    float maximumFrequency;  // 0.49 * fs
    float piOverRate;        // 3.1415927 / fs
    float twoPiOverRate;     // 2 pi / fs
    std::int32_t channelCount;
    std::unique_ptr<Cascade[]> cascades;  // one per channel
};

}  // namespace quorl::fx
