/*
 * Validates and stores the settings of both reverbs in one shared record, and reads them back.
 * Each class has a table that maps its own parameter numbers to record fields and ranges; a lookup
 * finds the entry, and shared base methods then check, store or read through it. The decay HF
 * limit and the pan vectors do not fit the float tables and have their own paths. Keep each table
 * in number order, since the position of an entry is its parameter number less one.
 */
#include "quorl/fx/reverb_parameters.h"

#include "quorl/fx/parameter_range.h"
#include "quorl/fx/reverb_state.h"

namespace quorl::fx {

namespace {

using Record = vell3::fx::EAXReverbParameters;
using Field = ReverbParameters::FloatField;

// EAX reverb float parameters by number; 11, 14 and 23 are not floats.
const Field eaxFields[22] = {
    {&Record::density, 0.0f, 1.0f},                // 1
    {&Record::diffusion, 0.0f, 1.0f},              // 2
    {&Record::gain, 0.0f, 1.0f},                   // 3
    {&Record::gainHF, 0.0f, 1.0f},                 // 4
    {&Record::gainLF, 0.0f, 1.0f},                 // 5
    {&Record::decayTime, 0.1f, 20.0f},             // 6
    {&Record::decayHFRatio, 0.1f, 2.0f},           // 7
    {&Record::decayLFRatio, 0.1f, 2.0f},           // 8
    {&Record::reflectionsGain, 0.0f, 3.16f},       // 9
    {&Record::reflectionsDelay, 0.0f, 0.3f},       // 10
    {nullptr, 0.0f, 0.0f},                         // 11 reflections pan
    {&Record::lateReverbGain, 0.0f, 10.0f},        // 12
    {&Record::lateReverbDelay, 0.0f, 0.1f},        // 13
    {nullptr, 0.0f, 0.0f},                         // 14 late reverb pan
    {&Record::echoTime, 0.075f, 0.25f},            // 15
    {&Record::echoDepth, 0.0f, 1.0f},              // 16
    {&Record::modulationTime, 0.04f, 4.0f},        // 17
    {&Record::modulationDepth, 0.0f, 1.0f},        // 18
    {&Record::airAbsorptionGainHF, 0.892f, 1.0f},  // 19
    {&Record::hfReference, 1000.0f, 20000.0f},     // 20
    {&Record::lfReference, 20.0f, 1000.0f},        // 21
    {&Record::roomRolloffFactor, 0.0f, 10.0f},     // 22
};

// Standard reverb float parameters by number.
const Field basicFields[12] = {
    {&Record::density, 0.0f, 1.0f},                // 1
    {&Record::diffusion, 0.0f, 1.0f},              // 2
    {&Record::gain, 0.0f, 1.0f},                   // 3
    {&Record::gainHF, 0.0f, 1.0f},                 // 4
    {&Record::decayTime, 0.1f, 20.0f},             // 5
    {&Record::decayHFRatio, 0.1f, 2.0f},           // 6
    {&Record::reflectionsGain, 0.0f, 3.16f},       // 7
    {&Record::reflectionsDelay, 0.0f, 0.3f},       // 8
    {&Record::lateReverbGain, 0.0f, 10.0f},        // 9
    {&Record::lateReverbDelay, 0.0f, 0.1f},        // 10
    {&Record::airAbsorptionGainHF, 0.892f, 1.0f},  // 11
    {&Record::roomRolloffFactor, 0.0f, 10.0f},     // 12
};

// The table length comes from the array type, so the bounds check follows the table passed in. The
// same number can name different fields: 5 is gainLF in eaxFields but decayTime in basicFields.
template <std::size_t N>
const Field* fieldOf(const Field (&fields)[N], std::int32_t parameter) noexcept {
    if (parameter < 1 || parameter > static_cast<std::int32_t>(N))
        return nullptr;
    const Field* field = &fields[parameter - 1];
    // Placeholder entries have a null member and count as unknown, so the pan numbers 11 and 14
    // are refused as single floats.
    return field->member ? field : nullptr;
}

// The stored pan of an EAX parameter number (11 or 14), or null.
float* panOf(Record& record, std::int32_t parameter) noexcept {
    if (parameter == EAXReverbParameters::reflectionsPanParameter)
        return record.reflectionsPan;
    if (parameter == EAXReverbParameters::lateReverbPanParameter)
        return record.lateReverbPan;
    return nullptr;
}

}  // namespace

// Both classes hold the same kind of record, so the cast to the base alone would let a standard
// reverb take over EAX settings that its own setters cannot reach. The type comparison rules that
// out.
void ReverbParameters::copyFrom(const EffectProcessorParameters& other) {
    const auto& source = effectParametersAs<ReverbParameters>(other);
    if (source.type != type)
        SLIB_UNREACHABLE();
    record = source.record;
}

// Only the type and the context go into the state. The record is not handed over here, because the
// state reads it from the process context on every block.
std::unique_ptr<EffectProcessorState> ReverbParameters::createState(
    const EffectCreationContext& context) const {
    return makeEffectObject<ReverbState>(type, context);
}

// Separates the two failures: a null field means the number is unknown, while a known field with a
// value out of range, or a NaN, gives badValue. Neither touches the record.
std::int32_t ReverbParameters::setField(const FloatField* field, float value) {
    if (!field)
        return effect_set::noSuchParameter;
    if (!inRange(value, field->low, field->high))
        return effect_set::badValue;
    record.*(field->member) = value;
    return effect_set::accepted;
}

// Returns false without writing when the number is unknown or the destination is null.
bool ReverbParameters::getField(const FloatField* field, float* value) const {
    if (!field || !value)
        return false;
    *value = record.*(field->member);
    return true;
}

// Takes exactly 0 or 1; another nonzero value is refused, not treated as true.
std::int32_t ReverbParameters::setDecayHFLimit(std::int32_t value) {
    if (value != 0 && value != 1)
        return effect_set::badValue;
    record.decayHFLimit = value == 1;
    return effect_set::accepted;
}

EAXReverbParameters::EAXReverbParameters() noexcept : ReverbParameters(effect_type::eaxReverb) {}

void EAXReverbParameters::printName(std::ostream& out) const { out << "EAXReverb"; }

std::unique_ptr<EffectProcessorParameters> EAXReverbParameters::clone() const {
    return makeEffectObject<EAXReverbParameters>(*this);
}

std::int32_t EAXReverbParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    if (parameter != decayHFLimitParameter)
        return effect_set::noSuchParameter;
    return setDecayHFLimit(value);
}

// The lookup may yield null, which setField turns into noSuchParameter, so no check is needed
// here.
std::int32_t EAXReverbParameters::setFloat(std::int32_t parameter, float value) {
    return setField(fieldOf(eaxFields, parameter), value);
}

// Only the two pan numbers are handled here; the rest go to the base, even with null values. All
// three components are checked before the first is stored, so a refused vector leaves the old pan
// whole.
std::int32_t EAXReverbParameters::setFloatVector(std::int32_t parameter, const float* values) {
    float* pan = panOf(record, parameter);
    if (!pan)
        return ReverbParameters::setFloatVector(parameter, values);
    if (!values)
        return effect_set::badValue;
    // The limit applied to these is slightly above 1 so that a unit vector whose squares round to
    // just over 1 is still accepted.
    const float x = values[0];
    const float y = values[1];
    const float z = values[2];
    // A NaN fails the comparison and is refused with the too-long vectors.
    if (!(x * x + y * y + z * z < 1.00001f))
        return effect_set::badValue;
    // Changes the axes to the record's order. A pan to the right, (1, 0, 0), is stored as (0, -1,
    // 0), and one straight ahead, (0, 0, 1), as (1, 0, 0). getFloatVector must stay the exact
    // inverse.
    pan[0] = z;
    pan[1] = -x;
    pan[2] = y;
    return effect_set::accepted;
}

bool EAXReverbParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value || parameter != decayHFLimitParameter)
        return false;
    *value = record.decayHFLimit ? 1 : 0;
    return true;
}

bool EAXReverbParameters::getFloat(std::int32_t parameter, float* value) const {
    return getField(fieldOf(eaxFields, parameter), value);
}

bool EAXReverbParameters::getFloatVector(std::int32_t parameter, float* values) const {
    // panOf serves the setter too and needs a mutable record. The cast is harmless because the
    // result is held as a pointer to const and only read.
    const float* pan = panOf(const_cast<Record&>(record), parameter);
    if (!pan)
        return ReverbParameters::getFloatVector(parameter, values);
    if (!values)
        return false;
    // Undoes the setter's axis change: a stored (0, -1, 0) comes back as (1, 0, 0).
    values[0] = -pan[1];
    values[1] = pan[2];
    values[2] = pan[0];
    return true;
}

BasicReverbParameters::BasicReverbParameters() noexcept : ReverbParameters(effect_type::reverb) {}

void BasicReverbParameters::printName(std::ostream& out) const { out << "BasicReverb"; }

std::unique_ptr<EffectProcessorParameters> BasicReverbParameters::clone() const {
    return makeEffectObject<BasicReverbParameters>(*this);
}

// The limit has number 13 here but 23 in the EAX class, where 13 is the late reverb delay, so
// numbers must not be carried from one class to the other.
std::int32_t BasicReverbParameters::setInteger(std::int32_t parameter, std::int32_t value) {
    if (parameter != decayHFLimitParameter)
        return effect_set::noSuchParameter;
    return setDecayHFLimit(value);
}

// basicFields has no placeholders, so 1 to 12 are all valid. The limit's number 13 lies past its
// end and is refused as a float.
std::int32_t BasicReverbParameters::setFloat(std::int32_t parameter, float value) {
    return setField(fieldOf(basicFields, parameter), value);
}

// The stored bool is reported as exactly 1 or 0, the same values the setter accepts.
bool BasicReverbParameters::getInteger(std::int32_t parameter, std::int32_t* value) const {
    if (!value || parameter != decayHFLimitParameter)
        return false;
    *value = record.decayHFLimit ? 1 : 0;
    return true;
}

// Uses the same table as setFloat, so a number that can be set as a float can also be read as one.
bool BasicReverbParameters::getFloat(std::int32_t parameter, float* value) const {
    return getField(fieldOf(basicFields, parameter), value);
}

}  // namespace quorl::fx
