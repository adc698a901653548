#pragma once
// The base of both EFX reverbs (AL_EFFECT_REVERB and AL_EFFECT_EAXREVERB).
// The slot code asks for it by class: with OnlyOneReverb set, at most one
// slot may hold an object derived from it.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class ReverbParameters : public EffectProcessorParameters {
protected:
    explicit ReverbParameters(std::int32_t type) noexcept : EffectProcessorParameters(type) {}
    ReverbParameters(const ReverbParameters&) = default;
};

}  // namespace quorl::fx
