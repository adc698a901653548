/*
 * Backs the integer half of the parameter interface with one bool, while float calls fall through
 * to the base class, which refuses them.
 */
#pragma once
// Parameters of the EFX compressor (AL_EFFECT_COMPRESSOR): on or off.
// Integer parameter 1 only (0 or 1).

#include "quorl/effect_processor.h"

namespace quorl::fx {

class CompressorParameters final : public EffectProcessorParameters {
public:
    static constexpr std::int32_t onOffParameter = 1;

    CompressorParameters() noexcept;
    // Public because clone copies through makeEffectObject, a free function that could not reach a
    // protected constructor.
    CompressorParameters(const CompressorParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    bool onOff = true;

protected:
    // Without this override setIntegerVector would answer 1 and never reach setInteger.
    bool hasIntegerParameters() const noexcept override { return true; }
};

}  // namespace quorl::fx
