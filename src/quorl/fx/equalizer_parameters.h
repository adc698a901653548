#pragma once
// Parameters of the EFX equalizer (AL_EFFECT_EQUALIZER): a four-band curve
// applied alike to every channel of the sound field.
//
// AL parameter numbers (gains 0.126 .. 7.943, widths 0.01 .. 1; the cutoffs
// and centres may also be set and read as integers, Hz):
//   1 low gain          2 low cutoff (50 .. 800, default 200)
//   3 mid1 gain         4 mid1 centre (200 .. 3000, default 500)   5 mid1 width
//   6 mid2 gain         7 mid2 centre (1000 .. 8000, default 3000) 8 mid2 width
//   9 high gain        10 high cutoff (4000 .. 16000, default 6000)
// Gains and widths default to 1.

#include "quorl/effect_processor.h"
#include "vell3core/fx/parametric_eq_parameters.h"

namespace quorl::fx {

class EqualizerParameters final : public EffectProcessorParameters,
                                  public vell3::fx::ParametricEQParameters<float> {
public:
    EqualizerParameters() noexcept;
    EqualizerParameters(const EqualizerParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    // Parameters 2, 4, 7 and 10, stored as floats after the range check.
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    // Parameters 2, 4, 7 and 10: value + 0.5 truncated.
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

protected:
    bool hasIntegerParameters() const noexcept override { return true; }
    bool hasFloatParameters() const noexcept override { return true; }

private:
    struct Field {
        float ParametricEQParameters<float>::*member;
        float low;
        float high;
        bool integer;  // may be set and read as an integer
    };
    // The field of an AL parameter number, or null.
    static const Field* fieldOf(std::int32_t parameter) noexcept;
};

}  // namespace quorl::fx
