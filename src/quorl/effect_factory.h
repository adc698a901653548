#pragma once
// Giving an effect object a new type: the parameter object of each AL effect
// type with its EFX defaults.
//
// Caller: an API thread holding the parameter-block mutex (the effect objects
// live in the shared parameter copy).

#include <cstdint>
#include <memory>

#include "quorl/context_parameters.h"
#include "quorl/effect_processor.h"

namespace quorl {

// Whether createEffectParameters accepts `type`: 0 (no effect), reverb,
// chorus, distortion, echo, flanger, ring modulator, compressor, equalizer,
// EAX reverb and the two dedicated effects. The frequency shifter, vocal
// morpher, pitch shifter, autowah and every other value are refused.
bool isSupportedEffectType(std::int32_t type) noexcept;

// A new parameter object of `type` with its defaults; null for type 0 and for
// refused types. Throws slib::OutOfMemoryException.
std::unique_ptr<EffectProcessorParameters> makeEffectParameters(std::int32_t type);

// Gives `parameters` (an effect object's pointer) the type `type`:
// - the current type (0 for an empty pointer) equals `type`: true, nothing
//   changes, so the values set so far stay;
// - type 0: the pointer is released; true;
// - a supported type: a new object with the defaults replaces the pointer
//   (the old object goes when its last owner lets go); true;
// - any other type: false, the pointer unchanged.
// Throws slib::OutOfMemoryException, leaving the pointer unchanged.
bool createEffectParameters(EffectParametersPtr& parameters, std::int32_t type);

// The same on an effect object of the shared parameter copy
// (alEffecti(AL_EFFECT_TYPE)).
bool createEffectParameters(EffectParameters& effect, std::int32_t type);

}  // namespace quorl
