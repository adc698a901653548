/*
 * Supplies the fallback behaviour of effect parameter classes: scalar setters refuse every
 * parameter, scalar getters find none, and the vector calls pass their first element to the scalar
 * ones. That forwarding is virtual, so a class overriding setInteger and hasIntegerParameters gets
 * a working setIntegerVector without writing one.
 */
#include "quorl/effect_processor.h"

namespace quorl {

EffectProcessorState::~EffectProcessorState() = default;

EffectProcessorParameters::~EffectProcessorParameters() = default;

std::int32_t EffectProcessorParameters::setInteger(std::int32_t, std::int32_t) {
    return effect_set::noSuchParameter;
}

std::int32_t EffectProcessorParameters::setIntegerVector(std::int32_t parameter,
                                                         const std::int32_t* values) {
    if (!hasIntegerParameters())
        return effect_set::noSuchParameter;
    // A null pointer answers 2 even when the parameter number is unknown as well, because only
    // setInteger looks at the number.
    if (!values)
        return effect_set::badValue;
    return setInteger(parameter, values[0]);
}

std::int32_t EffectProcessorParameters::setFloat(std::int32_t, float) {
    return effect_set::noSuchParameter;
}

std::int32_t EffectProcessorParameters::setFloatVector(std::int32_t parameter,
                                                       const float* values) {
    if (!hasFloatParameters())
        return effect_set::noSuchParameter;
    if (!values)
        return effect_set::badValue;
    return setFloat(parameter, values[0]);
}

bool EffectProcessorParameters::getInteger(std::int32_t, std::int32_t*) const { return false; }

bool EffectProcessorParameters::getIntegerVector(std::int32_t parameter,
                                                 std::int32_t* values) const {
    // The null test short-circuits, so getInteger is not reached with a null pointer from here.
    return values && getInteger(parameter, values);
}

bool EffectProcessorParameters::getFloat(std::int32_t, float*) const { return false; }

bool EffectProcessorParameters::getFloatVector(std::int32_t parameter, float* values) const {
    return values && getFloat(parameter, values);
}

}  // namespace quorl
