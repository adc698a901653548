#pragma once
// The two EFX reverbs (AL_EFFECT_REVERB and AL_EFFECT_EAXREVERB). Both carry
// one record of the reverb core's parameters and make the same state; the
// standard reverb names a subset of the record's fields, the others keep
// their defaults. The slot code asks for the base by class: with
// OnlyOneReverb set, at most one slot may hold an object derived from it.
//
// EAX reverb parameter numbers (floats unless noted):
//    1 density 0 .. 1               2 diffusion 0 .. 1
//    3 gain 0 .. 1                  4 gain HF 0 .. 1
//    5 gain LF 0 .. 1               6 decay time 0.1 .. 20 s
//    7 decay HF ratio 0.1 .. 2      8 decay LF ratio 0.1 .. 2
//    9 reflections gain 0 .. 3.16  10 reflections delay 0 .. 0.3 s
//   11 reflections pan: vector     12 late reverb gain 0 .. 10
//   13 late reverb delay 0 .. 0.1 s  14 late reverb pan: vector
//   15 echo time 0.075 .. 0.25 s   16 echo depth 0 .. 1
//   17 modulation time 0.04 .. 4 s 18 modulation depth 0 .. 1
//   19 air absorption gain HF 0.892 .. 1
//   20 HF reference 1000 .. 20000 Hz  21 LF reference 20 .. 1000 Hz
//   22 room rolloff factor 0 .. 10    23 decay HF limit: integer 0 or 1
// The pan vectors are (x right, y up, z forward) with a squared length
// below 1.00001; they are stored as (forward, left, up) = (z, -x, y).
//
// Standard reverb parameter numbers: 1 density, 2 diffusion, 3 gain,
// 4 gain HF, 5 decay time, 6 decay HF ratio, 7 reflections gain,
// 8 reflections delay, 9 late reverb gain, 10 late reverb delay, 11 air
// absorption gain HF, 12 room rolloff factor (ranges as above), 13 decay
// HF limit (integer 0 or 1).

#include "quorl/effect_processor.h"
#include "vell3core/fx/eax_reverb_parameters.h"

namespace quorl::fx {

class ReverbParameters : public EffectProcessorParameters {
public:
    // Copies the whole record.
    void copyFrom(const EffectProcessorParameters& other) override;
    std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const override;

    vell3::fx::EAXReverbParameters record;

    // A float field of the record with its accepted range.
    struct FloatField {
        float vell3::fx::EAXReverbParameters::*member;
        float low;
        float high;
    };

protected:
    explicit ReverbParameters(std::int32_t type) noexcept : EffectProcessorParameters(type) {}
    ReverbParameters(const ReverbParameters&) = default;

    bool hasIntegerParameters() const noexcept override { return true; }
    bool hasFloatParameters() const noexcept override { return true; }

    // Shared setter and getter bodies over a class's field (null: no such
    // float parameter).
    std::int32_t setField(const FloatField* field, float value);
    bool getField(const FloatField* field, float* value) const;
    std::int32_t setDecayHFLimit(std::int32_t value);
};

class EAXReverbParameters final : public ReverbParameters {
public:
    static constexpr std::int32_t reflectionsPanParameter = 11;
    static constexpr std::int32_t lateReverbPanParameter = 14;
    static constexpr std::int32_t decayHFLimitParameter = 23;

    EAXReverbParameters() noexcept;
    EAXReverbParameters(const EAXReverbParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    // 11 and 14: the three values of a pan vector; others as setFloat.
    std::int32_t setFloatVector(std::int32_t parameter, const float* values) override;
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
    // 11 and 14: the pan vector as (x, y, z); others as getFloat.
    bool getFloatVector(std::int32_t parameter, float* values) const override;
};

class BasicReverbParameters final : public ReverbParameters {
public:
    static constexpr std::int32_t decayHFLimitParameter = 13;

    BasicReverbParameters() noexcept;
    BasicReverbParameters(const BasicReverbParameters&) = default;

    void printName(std::ostream& out) const override;
    std::unique_ptr<EffectProcessorParameters> clone() const override;
    std::int32_t setInteger(std::int32_t parameter, std::int32_t value) override;
    std::int32_t setFloat(std::int32_t parameter, float value) override;
    bool getInteger(std::int32_t parameter, std::int32_t* value) const override;
    bool getFloat(std::int32_t parameter, float* value) const override;
};

}  // namespace quorl::fx
