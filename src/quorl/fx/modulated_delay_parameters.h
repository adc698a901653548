#pragma once
// Parameters of the EFX chorus (AL_EFFECT_CHORUS) and flanger
// (AL_EFFECT_FLANGER): one delay line read by two taps whose delays a
// low-frequency oscillator sweeps, the right tap `phase` ahead of the left.
// The two differ only in their defaults and their longest delay.
//
// AL parameter numbers (chorus and flanger alike):
//   1 waveform: integer, 0 sinusoid, 1 triangle
//   2 phase: integer or float, degrees, -180 .. 180
//   3 rate: float, Hz, 0 .. 10
//   4 depth: float, 0 .. 1
//   5 feedback: float, -1 .. 1
//   6 delay: float, seconds, 0 .. maximumDelay (chorus 0.016, flanger 0.004)

#include "quorl/effect_processor.h"

namespace quorl::fx {

class ModulatedDelayParameters : public EffectProcessorParameters {
public:
    static constexpr std::int32_t waveformParameter = 1;
    static constexpr std::int32_t phaseParameter = 2;
    static constexpr std::int32_t rateParameter = 3;
    static constexpr std::int32_t depthParameter = 4;
    static constexpr std::int32_t feedbackParameter = 5;
    static constexpr std::int32_t delayParameter = 6;

    // Stored waveform values.
    static constexpr std::int32_t sinusoid = 1;
    static constexpr std::int32_t triangle = 3;

    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    std::int32_t waveform = triangle;  // sinusoid or triangle
    float phase = 0.0f;                // right LFO ahead of the left, radians
    float rate = 0.0f;                 // LFO frequency, Hz
    float feedback = 0.0f;
    float delay = 0.0f;  // centre delay, seconds
    float depth = 0.0f;  // sweep as a share of the delay

    const float maximumDelay;  // seconds: the class's longest `delay`

protected:
    ModulatedDelayParameters(std::int32_t type, float maximumDelay) noexcept
        : EffectProcessorParameters(type), maximumDelay(maximumDelay) {}
    ModulatedDelayParameters(const ModulatedDelayParameters&) = default;

    bool hasIntegerParameters() const noexcept override { return true; }
    bool hasFloatParameters() const noexcept override { return true; }
};

class ChorusParameters final : public ModulatedDelayParameters {
public:
    ChorusParameters() noexcept;
    ChorusParameters(const ChorusParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
};

class FlangerParameters final : public ModulatedDelayParameters {
public:
    FlangerParameters() noexcept;
    FlangerParameters(const FlangerParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
};

}  // namespace quorl::fx
