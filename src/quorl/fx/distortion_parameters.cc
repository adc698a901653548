/*
 * Stores the five settings of the distortion and maps parameter numbers onto them. A set picks the
 * field and its limits and leaves the check and the store to storeInRange; the getters copy values
 * out and report false for a number they do not serve. The filters are not designed here:
 * DistortionState::process derives them from these fields on every block.
 */
#include "quorl/fx/distortion_parameters.h"

#include "quorl/fx/distortion_state.h"
#include "quorl/fx/parameter_range.h"

namespace quorl::fx {

DistortionParameters::DistortionParameters() noexcept
    : EffectProcessorParameters(effect_type::distortion) {}

void DistortionParameters::printName(std::ostream& out) const { out << "Distortion"; }

std::unique_ptr<EffectProcessorParameters> DistortionParameters::clone() const {
    return makeEffectObject<DistortionParameters>(*this);
}

// Copies the settings field by field and leaves the base class part alone. A new setting must be
// added here as well as in the getters and setFloat, or copies would silently keep the old value.
void DistortionParameters::copyFrom(const EffectProcessorParameters& other) {
    const auto& source = effectParametersAs<DistortionParameters>(other);
    edge = source.edge;
    gain = source.gain;
    lowpassCutoff = source.lowpassCutoff;
    eqCenter = source.eqCenter;
    eqBandwidth = source.eqBandwidth;
}

std::int32_t DistortionParameters::setFloat(std::int32_t parameter, float value) {
    float* field = nullptr;
    // These limits are the ones the three frequencies share, so their cases set only the field.
    // The edge and gain cases must replace both limits, or they would be checked against 80 ..
    // 24000.
    float low = 80.0f;
    float high = 24000.0f;
    switch (parameter) {
    case edgeParameter:
        field = &edge;
        low = 0.0f;
        high = 1.0f;
        break;
    case gainParameter:
        field = &gain;
        low = 0.01f;
        high = 1.0f;
        break;
    case lowpassCutoffParameter:
        field = &lowpassCutoff;
        break;
    case eqCenterParameter:
        field = &eqCenter;
        break;
    case eqBandwidthParameter:
        field = &eqBandwidth;
        break;
    default:
        return effect_set::noSuchParameter;
    }
    // field cannot be null here, because the default case has already returned.
    return storeInRange(*field, value, low, high);
}

bool DistortionParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value)
        return false;
    // Edge and gain lie within 0 .. 1, where truncation would leave little but 0, so they take the
    // default case and *value stays untouched. A cutoff of 3600.7 Hz reads as 3600.
    switch (parameter) {
    case lowpassCutoffParameter:
        *value = static_cast<std::int32_t>(lowpassCutoff);
        return true;
    case eqCenterParameter:
        *value = static_cast<std::int32_t>(eqCenter);
        return true;
    case eqBandwidthParameter:
        *value = static_cast<std::int32_t>(eqBandwidth);
        return true;
    default:
        return false;
    }
}

bool DistortionParameters::getFloat(std::int32_t parameter, float* value) const {
    if (!value)
        return false;
    switch (parameter) {
    case edgeParameter:
        *value = edge;
        return true;
    case gainParameter:
        *value = gain;
        return true;
    case lowpassCutoffParameter:
        *value = lowpassCutoff;
        return true;
    case eqCenterParameter:
        *value = eqCenter;
        return true;
    case eqBandwidthParameter:
        *value = eqBandwidth;
        return true;
    default:
        return false;
    }
}

std::unique_ptr<EffectProcessorState> DistortionParameters::createState(
    const EffectCreationContext& context) const {
    // The sample rate is enough, since the state keeps no copy of the settings.
    return makeEffectObject<DistortionState>(context.sampleRate);
}

}  // namespace quorl::fx
