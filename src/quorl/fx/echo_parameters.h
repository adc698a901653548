#pragma once
// Parameters of the EFX echo (AL_EFFECT_ECHO): two taps, a low-passed
// feedback path and a left-right spread. Float parameters only.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class EchoParameters final : public EffectProcessorParameters {
public:
    // AL parameter numbers.
    static constexpr std::int32_t delayParameter = 1;     // s, 0 .. 0.207
    static constexpr std::int32_t lrDelayParameter = 2;   // s, 0 .. 0.404
    static constexpr std::int32_t dampingParameter = 3;   // 0 .. 0.99
    static constexpr std::int32_t feedbackParameter = 4;  // 0 .. 1
    static constexpr std::int32_t spreadParameter = 5;    // -1 .. 1

    EchoParameters() noexcept;
    EchoParameters(const EchoParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    float delay = 0.1f;    // first tap, seconds
    float lrDelay = 0.1f;  // second tap after the first, seconds
    float damping = 0.5f;  // feedback low-pass: 0.995 - damping at 5000 Hz
    float feedback = 0.5f;
    float spread = -1.0f;  // -1: second tap left, first right; 1 the other way

protected:
    bool hasFloatParameters() const noexcept override { return true; }
};

}  // namespace quorl::fx
