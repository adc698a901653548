/*
 * Holds the compressor's on/off switch and makes clones and processing states from it. A new state
 * receives only the sample rate, not the switch, since each process call is handed the parameter
 * object anew.
 */
#include "quorl/fx/compressor_parameters.h"

#include "quorl/fx/compressor_state.h"

namespace quorl::fx {

CompressorParameters::CompressorParameters() noexcept
    : EffectProcessorParameters(effect_type::compressor) {}

void CompressorParameters::printName(std::ostream& out) const { out << "Compressor"; }

std::unique_ptr<EffectProcessorParameters> CompressorParameters::clone() const {
    return makeEffectObject<CompressorParameters>(*this);
}

void CompressorParameters::copyFrom(const EffectProcessorParameters& other) {
    // The cast throws for an object of another class before the assignment, so a failed copy
    // leaves the switch as it was.
    onOff = effectParametersAs<CompressorParameters>(other).onOff;
}

std::int32_t CompressorParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    // The parameter is tested before the value: parameter 2 with value 5 answers 1, not 2.
    if (parameter != onOffParameter)
        return effect_set::noSuchParameter;
    if (value != 0 && value != 1)
        return effect_set::badValue;
    onOff = value == 1;
    return effect_set::accepted;
}

bool CompressorParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value || parameter != onOffParameter)
        return false;
    *value = onOff ? 1 : 0;
    return true;
}

std::unique_ptr<EffectProcessorState> CompressorParameters::createState(
    const EffectCreationContext& context) const {
    return makeEffectObject<CompressorState>(context.sampleRate);
}

}  // namespace quorl::fx
