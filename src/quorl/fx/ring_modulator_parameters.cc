/*
 * Stores the ring modulator's three settings and maps AL parameter numbers and values onto them.
 * Integer and float setters check the range before writing, so a refused value leaves the old one
 * in place. Integer frequency and cutoff values go through the float setter, while the waveform
 * can be reached by integer only. The object also makes the running state that later reads these
 * fields during processing.
 */
#include "quorl/fx/ring_modulator_parameters.h"

#include "quorl/fx/parameter_range.h"
#include "quorl/fx/ring_modulator_state.h"

namespace quorl::fx {

RingModulatorParameters::RingModulatorParameters() noexcept
    : EffectProcessorParameters(effect_type::ringModulator) {}

void RingModulatorParameters::printName(std::ostream& out) const { out << "RingModulator"; }

std::unique_ptr<EffectProcessorParameters> RingModulatorParameters::clone() const {
    return makeEffectObject<RingModulatorParameters>(*this);
}

void RingModulatorParameters::copyFrom(const EffectProcessorParameters& other) {
    // The caller must pass another ring modulator's parameters, since the three fields below are
    // read from that type.
    const auto& source = effectParametersAs<RingModulatorParameters>(other);
    frequency = source.frequency;
    highpassCutoff = source.highpassCutoff;
    waveform = source.waveform;
}

std::int32_t RingModulatorParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    switch (parameter) {
    case frequencyParameter:
    case highpassCutoffParameter:
        // The range check comes first, so a huge integer is never rounded
        // into range.
        if (value < 0 || value > (parameter == frequencyParameter ? 8000 : 24000))
            return effect_set::badValue;
        // Integers in these ranges convert to float exactly, and the float setter does the only
        // write of the field.
        return setFloat(parameter, static_cast<float>(value));
    case waveformParameter:
        // AL numbers differ from the stored constants: 1 is stored as sawtooth (4), while 2 is
        // stored as square (2).
        switch (value) {
        case 0:
            waveform = sinusoid;
            return effect_set::accepted;
        case 1:
            waveform = sawtooth;
            return effect_set::accepted;
        case 2:
            waveform = square;
            return effect_set::accepted;
        default:
            return effect_set::badValue;
        }
    default:
        return effect_set::noSuchParameter;
    }
}

std::int32_t RingModulatorParameters::setFloat(std::int32_t parameter, float value) {
    switch (parameter) {
    case frequencyParameter:
        if (!inRange(value, 0.0f, 8000.0f))
            return effect_set::badValue;
        frequency = value;
        return effect_set::accepted;
    case highpassCutoffParameter:
        if (!inRange(value, 0.0f, 24000.0f))
            return effect_set::badValue;
        highpassCutoff = value;
        return effect_set::accepted;
    // The waveform lands here too, because it has no float form.
    default:
        return effect_set::noSuchParameter;
    }
}

bool RingModulatorParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value)
        return false;
    // Fractions are cut off in the integer form, so a stored 440.7 reads back as 440.
    switch (parameter) {
    case frequencyParameter:
        *value = static_cast<std::int32_t>(frequency);
        return true;
    case highpassCutoffParameter:
        *value = static_cast<std::int32_t>(highpassCutoff);
        return true;
    // Reverses the mapping in setInteger; a stored 4 reads back as 1.
    case waveformParameter:
        *value = waveform == sinusoid ? 0 : waveform == sawtooth ? 1 : 2;
        return true;
    default:
        return false;
    }
}

bool RingModulatorParameters::getFloat(std::int32_t parameter, float* value) const {
    if (!value)
        return false;
    switch (parameter) {
    case frequencyParameter:
        *value = frequency;
        return true;
    case highpassCutoffParameter:
        *value = highpassCutoff;
        return true;
    default:
        return false;
    }
}

std::unique_ptr<EffectProcessorState> RingModulatorParameters::createState(
    const EffectCreationContext& context) const {
    // Only the sample rate is fixed here; the state reads the parameters anew in each process
    // call.
    return makeEffectObject<RingModulatorState>(context.sampleRate);
}

}  // namespace quorl::fx
