#pragma once
// Parameters of the two dedicated effects (AL_EFFECT_DEDICATED_LOW_FREQUENCY_EFFECT
// and AL_EFFECT_DEDICATED_DIALOGUE): the send, times a gain, straight into the
// LFE or the dialogue bus. Float parameter 1, the gain: any finite value.
//
// The output bus is fixed by the type; copyFrom copies only the gain, so an
// owner that moves values between the two types must compare types first.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class DedicatedParameters final : public EffectProcessorParameters {
public:
    static constexpr std::int32_t gainParameter = 1;

    // `type`: effect_type::dedicatedLowFrequency or dedicatedDialogue; any
    // other throws slib::IntegrityFailureException.
    explicit DedicatedParameters(std::int32_t type);
    DedicatedParameters(const DedicatedParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    std::int32_t outputKind;  // effect_output::lfe or effect_output::dialogue
    float gain = 1.0f;

protected:
    bool hasFloatParameters() const noexcept override { return true; }
};

}  // namespace quorl::fx
