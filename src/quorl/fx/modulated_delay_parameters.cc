/*
 * Checks, converts and stores the chorus and flanger settings, reads them back, and builds the
 * running effect from them. Angles enter and leave in degrees but are held in radians, and the
 * waveform is held under different numbers from those the application uses. Setters change a field
 * only after its value has passed the range check, so a refused call leaves the object as it was.
 * The running effect reads the fields again on every block, so a stored value needs no further
 * step to be heard.
 */
#include "quorl/fx/modulated_delay_parameters.h"

#include <cmath>

#include "quorl/fx/modulated_delay_state.h"
#include "quorl/fx/parameter_range.h"

namespace quorl::fx {

namespace {

constexpr float radiansPerDegree = 0.017453292f;
// Double, so that a getter multiplies in double precision and rounds only once, when the result is
// converted.
constexpr double degreesPerRadian = 57.29577951308232;

}  // namespace

// maximumDelay is const and is not copied. The type check makes this sound: a chorus delay of
// 0.016 s can never land in a flanger, whose limit is 0.004 s.
void ModulatedDelayParameters::copyFrom(const EffectProcessorParameters& other) {
    const auto& source = effectParametersAs<ModulatedDelayParameters>(other);
    if (source.type != type)
        SLIB_UNREACHABLE();
    waveform = source.waveform;
    phase = source.phase;
    rate = source.rate;
    feedback = source.feedback;
    delay = source.delay;
    depth = source.depth;
}

// The application's 0 and 1 are stored as 1 and 3, so the argument must not be assigned directly;
// getInteger maps them back.
std::int32_t ModulatedDelayParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    switch (parameter) {
    case waveformParameter:
        if (value == 0)
            waveform = sinusoid;
        else if (value == 1)
            waveform = triangle;
        else
            return effect_set::badValue;
        return effect_set::accepted;
    case phaseParameter:
        if (value < -180 || value > 180)
            return effect_set::badValue;
        phase = static_cast<float>(value) * radiansPerDegree;
        return effect_set::accepted;
    default:
        return effect_set::noSuchParameter;
    }
}

// Phase is converted and returns at once. The other cases pick a field and its bounds, with low
// staying 0 except for feedback, and share the store at the end.
std::int32_t ModulatedDelayParameters::setFloat(std::int32_t parameter, float value) {
    float* field = nullptr;
    float low = 0.0f;
    float high = 0.0f;
    switch (parameter) {
    case phaseParameter:
        if (!inRange(value, -180.0f, 180.0f))
            return effect_set::badValue;
        phase = value * radiansPerDegree;
        return effect_set::accepted;
    case rateParameter:
        field = &rate;
        high = 10.0f;
        break;
    case depthParameter:
        field = &depth;
        high = 1.0f;
        break;
    case feedbackParameter:
        field = &feedback;
        low = -1.0f;
        high = 1.0f;
        break;
    case delayParameter:
        field = &delay;
        high = maximumDelay;
        break;
    default:
        return effect_set::noSuchParameter;
    }
    // Every case that breaks out of the switch has set field, so it is not null here.
    return storeInRange(*field, value, low, high);
}

bool ModulatedDelayParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value)
        return false;
    switch (parameter) {
    case waveformParameter:
        *value = waveform == sinusoid ? 0 : 1;
        return true;
    // Rounds instead of truncating, so a whole degree survives the trip through radians: 90 is
    // held as about 1.5708 and reads back as 90, not 89.
    case phaseParameter:
        *value = static_cast<std::int32_t>(std::lround(phase * degreesPerRadian));
        return true;
    default:
        return false;
    }
}

bool ModulatedDelayParameters::getFloat(std::int32_t parameter, float* value) const {
    if (!value)
        return false;
    switch (parameter) {
    case phaseParameter:
        *value = static_cast<float>(phase * degreesPerRadian);
        return true;
    case rateParameter:
        *value = rate;
        return true;
    case depthParameter:
        *value = depth;
        return true;
    case feedbackParameter:
        *value = feedback;
        return true;
    case delayParameter:
        *value = delay;
        return true;
    default:
        return false;
    }
}

std::unique_ptr<EffectProcessorState> ModulatedDelayParameters::createState(
    const EffectCreationContext& context) const {
    return makeEffectObject<ModulatedDelayState>(*this, context.sampleRate);
}

ChorusParameters::ChorusParameters() noexcept
    : ModulatedDelayParameters(effect_type::chorus, 0.016f) {
    waveform = triangle;
    phase = 90.0f * radiansPerDegree;
    rate = 1.1f;
    depth = 0.1f;
    feedback = 0.25f;
    delay = 0.016f;
}

void ChorusParameters::printName(std::ostream& out) const { out << "Chorus"; }

std::unique_ptr<EffectProcessorParameters> ChorusParameters::clone() const {
    return makeEffectObject<ChorusParameters>(*this);
}

// Depth 1 sweeps the taps over the full span from 0 to twice the delay, here 0 to 0.004 s. Phase 0
// makes both taps, and so both output channels, move together.
FlangerParameters::FlangerParameters() noexcept
    : ModulatedDelayParameters(effect_type::flanger, 0.004f) {
    waveform = triangle;
    phase = 0.0f;
    rate = 0.27f;
    depth = 1.0f;
    feedback = -0.5f;
    delay = 0.002f;
}

void FlangerParameters::printName(std::ostream& out) const { out << "Flanger"; }

std::unique_ptr<EffectProcessorParameters> FlangerParameters::clone() const {
    return makeEffectObject<FlangerParameters>(*this);
}

}  // namespace quorl::fx
