#pragma once
// Parameters of the EFX distortion (AL_EFFECT_DISTORTION): a low-pass, a
// hard clipper driven by `edge` and a resonant band-pass. Float parameters;
// the three frequencies can also be read as integers.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class DistortionParameters final : public EffectProcessorParameters {
public:
    static constexpr std::int32_t edgeParameter = 1;           // 0 .. 1
    static constexpr std::int32_t gainParameter = 2;           // 0.01 .. 1
    static constexpr std::int32_t lowpassCutoffParameter = 3;  // Hz, 80 .. 24000
    static constexpr std::int32_t eqCenterParameter = 4;       // Hz, 80 .. 24000
    static constexpr std::int32_t eqBandwidthParameter = 5;    // Hz, 80 .. 24000

    DistortionParameters() noexcept;
    DistortionParameters(const DistortionParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    // Parameters 3 to 5, truncated toward zero.
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    float edge = 0.2f;
    float gain = 0.05f;
    float lowpassCutoff = 8000.0f;
    float eqCenter = 3600.0f;
    float eqBandwidth = 3600.0f;

protected:
    bool hasFloatParameters() const noexcept override { return true; }
};

}  // namespace quorl::fx
