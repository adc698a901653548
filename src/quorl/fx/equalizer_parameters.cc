/*
 * Maps ten parameter numbers onto the fields of a four-band curve through one table, which both
 * setters and both getters share. The table gives each number its field, its range and whether
 * integers may be used. An integer set is checked first as an integer and then goes through
 * setFloat, so there is a single place that stores. EqualizerState_v2 reads the resulting fields
 * on every block.
 */
#include "quorl/fx/equalizer_parameters.h"

#include "quorl/fx/equalizer_state.h"
#include "quorl/fx/parameter_range.h"

namespace quorl::fx {

namespace {

using Band = vell3::fx::ParametricEQParameters<float>;
// About -18 dB and +18 dB, the same distance either way from a gain of 1.
constexpr float minimumGain = 0.126f;
constexpr float maximumGain = 7.943f;

}  // namespace

EqualizerParameters::EqualizerParameters() noexcept
    : EffectProcessorParameters(effect_type::equalizer) {
    // Assigned in the body because the fields belong to a base class. With all four gains at 1 the
    // designed sections have equal numerator and denominator, so a new equalizer leaves the signal
    // unchanged.
    lowGain = 1.0f;
    lowCutoff = 200.0f;
    mid1Gain = 1.0f;
    mid1Center = 500.0f;
    mid1Width = 1.0f;
    mid2Gain = 1.0f;
    mid2Center = 3000.0f;
    mid2Width = 1.0f;
    highGain = 1.0f;
    highCutoff = 6000.0f;
}

const EqualizerParameters::Field* EqualizerParameters::fieldOf(std::int32_t parameter) noexcept {
    // Row order is the parameter number less one: number 4 finds fields[3], the mid1 centre.
    // Inserting or reordering rows would shift every later number.
    static const Field fields[10] = {
        {&Band::lowGain, minimumGain, maximumGain, false},
        {&Band::lowCutoff, 50.0f, 800.0f, true},
        {&Band::mid1Gain, minimumGain, maximumGain, false},
        {&Band::mid1Center, 200.0f, 3000.0f, true},
        {&Band::mid1Width, 0.01f, 1.0f, false},
        {&Band::mid2Gain, minimumGain, maximumGain, false},
        {&Band::mid2Center, 1000.0f, 8000.0f, true},
        {&Band::mid2Width, 0.01f, 1.0f, false},
        {&Band::highGain, minimumGain, maximumGain, false},
        {&Band::highCutoff, 4000.0f, 16000.0f, true},
    };
    // Must come before the lookup, as numbers are used unchecked as indices. Callers test for
    // null.
    if (parameter < 1 || parameter > 10)
        return nullptr;
    return &fields[parameter - 1];
}

void EqualizerParameters::printName(std::ostream& out) const { out << "Equalizer"; }

std::unique_ptr<EffectProcessorParameters> EqualizerParameters::clone() const {
    return makeEffectObject<EqualizerParameters>(*this);
}

void EqualizerParameters::copyFrom(const EffectProcessorParameters& other) {
    // Assigns only the band part of the object, so all ten values move together and the effect
    // base stays as it was.
    static_cast<Band&>(*this) =
        static_cast<const Band&>(effectParametersAs<EqualizerParameters>(other));
}

std::int32_t EqualizerParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    const Field* field = fieldOf(parameter);
    // A gain or width exists but is not offered as an integer, so it gets the same answer as an
    // unknown number.
    if (!field || !field->integer)
        return effect_set::noSuchParameter;
    // Compared as integers first, so that no huge value rounds into range.
    if (value < static_cast<std::int32_t>(field->low) ||
        value > static_cast<std::int32_t>(field->high))
        return effect_set::badValue;
    // Limits on integer parameters are whole numbers no greater than 16000, which a float holds
    // exactly, so a value that passed above also passes the check in setFloat.
    return setFloat(parameter, static_cast<float>(value));
}

std::int32_t EqualizerParameters::setFloat(std::int32_t parameter, float value) {
    const Field* field = fieldOf(parameter);
    if (!field)
        return effect_set::noSuchParameter;
    // Checked before the store, so a refused value leaves the old one in place.
    if (!inRange(value, field->low, field->high))
        return effect_set::badValue;
    this->*(field->member) = value;
    return effect_set::accepted;
}

bool EqualizerParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    const Field* field = fieldOf(parameter);
    // Adding 0.5 before truncation rounds to the nearest because these values are all positive:
    // 499.6 reads as 500. The top limit 16000 still reads as 16000.
    if (!value || !field || !field->integer)
        return false;
    *value = static_cast<std::int32_t>(this->*(field->member) + 0.5f);
    return true;
}

bool EqualizerParameters::getFloat(std::int32_t parameter, float* value) const {
    const Field* field = fieldOf(parameter);
    if (!value || !field)
        return false;
    *value = this->*(field->member);
    return true;
}

std::unique_ptr<EffectProcessorState> EqualizerParameters::createState(
    const EffectCreationContext& context) const {
    // The settings supply the order, from which the state works out how many channels to filter,
    // so creation cannot go on without them.
    if (!context.settings)
        SLIB_UNREACHABLE();
    return makeEffectObject<EqualizerState_v2>(context.sampleRate, context.settings->Order);
}

}  // namespace quorl::fx
