/*
 * Holds and checks the one gain of an effect whose output bus is settled at construction. Setters
 * and copyFrom change the gain here, and the state made by createState reads it from the
 * parameters handed to each block, so a new gain needs no new state.
 */
#include "quorl/fx/dedicated_parameters.h"

#include <cmath>

#include "quorl/fx/dedicated_state.h"

namespace quorl::fx {

DedicatedParameters::DedicatedParameters(std::int32_t type)
    : EffectProcessorParameters(type),
      outputKind(type == effect_type::dedicatedLowFrequency ? effect_output::lfe
                                                            : effect_output::dialogue) {
    // The initialiser has already given an unknown type the dialogue bus; throwing here means that
    // no such object comes into being.
    if (type != effect_type::dedicatedLowFrequency && type != effect_type::dedicatedDialogue)
        SLIB_UNREACHABLE();
}

void DedicatedParameters::printName(std::ostream& out) const { out << "Dedicated"; }

std::unique_ptr<EffectProcessorParameters> DedicatedParameters::clone() const {
    return makeEffectObject<DedicatedParameters>(*this);
}

void DedicatedParameters::copyFrom(const EffectProcessorParameters& other) {
    gain = effectParametersAs<DedicatedParameters>(other).gain;
}

std::int32_t DedicatedParameters::setFloat(std::int32_t parameter, float value) {
    if (parameter != gainParameter)
        return effect_set::noSuchParameter;
    // NaN must stop here: std::clamp in DedicatedState::process bounds a large gain but would pass
    // a NaN on to the bus.
    if (!std::isfinite(value))
        return effect_set::badValue;
    gain = value;
    return effect_set::accepted;
}

bool DedicatedParameters::getFloat(std::int32_t parameter, float* value) const {
    // The caller reads back the gain as it was set, even where process clamps it.
    if (!value || parameter != gainParameter)
        return false;
    *value = gain;
    return true;
}

std::unique_ptr<EffectProcessorState> DedicatedParameters::createState(
    const EffectCreationContext&) const {
    return makeEffectObject<DedicatedState>(type, outputKind);
}

}  // namespace quorl::fx
