/*
 * Stores the five settings of the echo and guards the ranges that EchoState relies on. A set
 * chooses a field with its limits and hands both to storeInRange; the getter returns values as
 * stored. EchoState sees the settings twice: at construction for its starting delays, then on
 * every block for all five.
 */
#include "quorl/fx/echo_parameters.h"

#include "quorl/fx/echo_state.h"
#include "quorl/fx/parameter_range.h"

namespace quorl::fx {

EchoParameters::EchoParameters() noexcept : EffectProcessorParameters(effect_type::echo) {}

void EchoParameters::printName(std::ostream& out) const { out << "Echo"; }

std::unique_ptr<EffectProcessorParameters> EchoParameters::clone() const {
    return makeEffectObject<EchoParameters>(*this);
}

void EchoParameters::copyFrom(const EffectProcessorParameters& other) {
    const EchoParameters& source = effectParametersAs<EchoParameters>(other);
    delay = source.delay;
    lrDelay = source.lrDelay;
    damping = source.damping;
    feedback = source.feedback;
    spread = source.spread;
}

std::int32_t EchoParameters::setFloat(std::int32_t parameter, float value) {
    float* field = nullptr;
    // Both limits start at 0, so a case sets only what differs; spread alone goes below zero and
    // sets low too.
    float low = 0.0f;
    float high = 0.0f;
    switch (parameter) {
    case delayParameter:
        field = &delay;
        // The longest taps add up to 0.207 + 0.404 = 0.611 s, which must stay below the 0.614 s
        // that EchoState allots to its ring.
        high = 0.207f;
        break;
    case lrDelayParameter:
        field = &lrDelay;
        high = 0.404f;
        break;
    case dampingParameter:
        field = &damping;
        // The damping filter is designed for an amplitude of 0.995 - damping. This limit keeps it
        // at 0.005 or more, above the zero that designDamping excludes.
        high = 0.99f;
        break;
    case feedbackParameter:
        field = &feedback;
        high = 1.0f;
        break;
    case spreadParameter:
        field = &spread;
        low = -1.0f;
        high = 1.0f;
        break;
    default:
        return effect_set::noSuchParameter;
    }
    return storeInRange(*field, value, low, high);
}

bool EchoParameters::getFloat(std::int32_t parameter, float* value) const {
    if (!value)
        return false;
    switch (parameter) {
    case delayParameter:
        *value = delay;
        return true;
    case lrDelayParameter:
        *value = lrDelay;
        return true;
    case dampingParameter:
        *value = damping;
        return true;
    case feedbackParameter:
        *value = feedback;
        return true;
    case spreadParameter:
        *value = spread;
        return true;
    default:
        return false;
    }
}

std::unique_ptr<EffectProcessorState> EchoParameters::createState(
    const EffectCreationContext& context) const {
    // Passes the settings themselves, because the state starts its taps at the current delays
    // instead of moving there from elsewhere.
    return makeEffectObject<EchoState>(*this, context.sampleRate);
}

}  // namespace quorl::fx
