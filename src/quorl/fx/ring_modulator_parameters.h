#pragma once
// Parameters of the EFX ring modulator (AL_EFFECT_RING_MODULATOR): the input,
// high-passed, times an oscillator.
//
// AL parameter numbers:
//   1 frequency: integer or float, Hz, 0 .. 8000
//   2 high-pass cutoff: integer or float, Hz, 0 .. 24000
//   3 waveform: integer, 0 sinusoid, 1 sawtooth, 2 square

#include "quorl/effect_processor.h"

namespace quorl::fx {

class RingModulatorParameters final : public EffectProcessorParameters {
public:
    static constexpr std::int32_t frequencyParameter = 1;
    static constexpr std::int32_t highpassCutoffParameter = 2;
    static constexpr std::int32_t waveformParameter = 3;

    // Stored waveform values.
    static constexpr std::int32_t sinusoid = 1;
    static constexpr std::int32_t square = 2;
    static constexpr std::int32_t sawtooth = 4;

    RingModulatorParameters() noexcept;
    RingModulatorParameters(const RingModulatorParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    void copyFrom(const EffectProcessorParameters& other) override;
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    float frequency = 440.0f;       // oscillator, Hz
    float highpassCutoff = 800.0f;  // Hz
    std::int32_t waveform = sinusoid;

protected:
    bool hasIntegerParameters() const noexcept override { return true; }
    bool hasFloatParameters() const noexcept override { return true; }
};

}  // namespace quorl::fx
