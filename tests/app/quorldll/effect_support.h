/*
 * A constant table pairs effect types with the result that selecting each on an effect object must
 * have, so that one loop can go through it. True stands for acceptance without an error, false for
 * a refusal with AL_INVALID_VALUE.
 */
#pragma once
// The standard effect types and whether the driver makes effects of them.

#include <cstdint>

#include "quorl/al_values.h"

namespace apitest {

struct EffectSupport {
    std::int32_t type;
    bool supported;
};

inline constexpr EffectSupport kEffectSupport[] = {
    {AL_EFFECT_REVERB, true},
    {AL_EFFECT_CHORUS, true},
    {AL_EFFECT_DISTORTION, true},
    {AL_EFFECT_ECHO, true},
    {AL_EFFECT_FLANGER, true},
    {AL_EFFECT_FREQUENCY_SHIFTER, false},
    {AL_EFFECT_VOCAL_MORPHER, false},
    {AL_EFFECT_PITCH_SHIFTER, false},
    {AL_EFFECT_RING_MODULATOR, true},
    {AL_EFFECT_AUTOWAH, false},
    {AL_EFFECT_COMPRESSOR, true},
    {AL_EFFECT_EQUALIZER, true},
    {AL_EFFECT_EAXREVERB, true},
    {AL_EFFECT_DEDICATED_LOW_FREQUENCY_EFFECT, true},
    {AL_EFFECT_DEDICATED_DIALOGUE, true},
};

}  // namespace apitest
