/*
 * Carries the EFX calls from argument checks down to the parameter records and answers with an AL
 * code. Effect and filter setters open a SharedChange, look the one-based name up in the shared
 * copy and change the record in place; their getters read the same copy without the
 * parameter-block mutex. Slot setters open a ChangedBlock instead and have to call markDirty on
 * what they touch, or the render merge would miss it. attachEffect joins the two halves by copying
 * a shared effect's values into a slot, so later edits of that effect reach the slot only when it
 * is attached again.
 */
#include "app/quorldll/efx_interface.h"

#include <cmath>

#include "app/quorldll/changed_block.h"
#include "quorl/al_values.h"
#include "quorl/aux_slot_parameters.h"
#include "quorl/effect_factory.h"
#include "quorl/fx/reverb_parameters.h"
#include "slib/exceptions.h"
#include "vell3core/config/config_store.h"

namespace quorl {

namespace {

using vell3::gf::FilterParameters;

// The shared copy under the parameter-block mutex, for the calls that change
// effects or filters.
class SharedChange {
public:
    // Binding the reference reads nothing, so it may precede the lock. The mutex is then held
    // until the object leaves scope, on early returns and exceptions too.
    explicit SharedChange(Context& context)
        : shared(context.shared), lock(context.parameterMutex) {}
    SharedContextParameters& shared;

private:
    slib::MutexLock lock;
};

// Both ends belong to the range. NaN fails the comparisons and is refused like 1.5 or -0.1.
bool inUnitRange(float value) noexcept { return value >= 0.0f && value <= 1.0f; }

// The answer of an effect object's setter as an AL code.
std::int32_t setAnswerCode(std::int32_t answer) noexcept {
    switch (answer) {
    case effect_set::accepted:
        return AL_NO_ERROR;
    case effect_set::noSuchParameter:
        return AL_INVALID_ENUM;
    // Catches whatever the two cases above do not name, so no unmapped setter answer reaches the
    // API's caller.
    default:
        return AL_INVALID_VALUE;
    }
}

// ---- Effects ----

std::int32_t setEffectType(Context& context, std::uint32_t effect, std::int32_t type) {
    SharedChange change(context);
    // The check has to come before the subtraction: name 1 is index 0, and a name of 0 would wrap
    // to index 4294967295. The other functions here keep the same order.
    if (!change.shared.isValidEffectName(effect))
        return AL_INVALID_NAME;
    return createEffectParameters(change.shared.effects[effect - 1], type) ? AL_NO_ERROR
                                                                           : AL_INVALID_VALUE;
}

// The effect's object for a parameter other than the type: AL_INVALID_NAME
// for a name that is not live, AL_INVALID_ENUM for an effect without one.
std::int32_t findEffectObject(SharedContextParameters& shared, std::uint32_t effect,
                              EffectProcessorParameters*& object) {
    // On this return `object` keeps what the caller put there, which is why both callers start it
    // at null.
    if (!shared.isValidEffectName(effect))
        return AL_INVALID_NAME;
    // A borrowed pointer: the record keeps ownership, and a later type change or deletion may
    // destroy the object, so it must not be kept beyond the current call.
    object = shared.effects[effect - 1].parameters.get();
    return object == nullptr ? AL_INVALID_ENUM : AL_NO_ERROR;
}

// Runs `set` on the effect's object with the parameter-block mutex held throughout, since `change`
// is destroyed only after the return expression has been evaluated. `set` gives back an effect_set
// answer and is not called when the name is dead or the effect has no object.
template <typename Set>
std::int32_t setEffectParameter(Context& context, std::uint32_t effect, Set&& set) {
    SharedChange change(context);
    EffectProcessorParameters* object = nullptr;
    const std::int32_t code = findEffectObject(change.shared, effect, object);
    if (code != AL_NO_ERROR)
        return code;
    return setAnswerCode(set(*object));
}

// The reading twin takes no parameter-block mutex and relies on the API mutex to keep other API
// calls from replacing the object meanwhile. `get` answers with a bool instead of an effect_set
// code; false becomes AL_INVALID_ENUM.
template <typename Get>
std::int32_t getEffectParameter(Context& context, std::uint32_t effect, Get&& get) {
    EffectProcessorParameters* object = nullptr;
    const std::int32_t code = findEffectObject(context.shared, effect, object);
    if (code != AL_NO_ERROR)
        return code;
    // The cast to const keeps a query callback from calling a setter of the object.
    return get(static_cast<const EffectProcessorParameters&>(*object)) ? AL_NO_ERROR
                                                                       : AL_INVALID_ENUM;
}

// An effect without an object still has a type to report, so null is turned into AL_EFFECT_NULL
// before anything is dereferenced.
std::int32_t effectTypeOf(const EffectParametersPtr& parameters) noexcept {
    return parameters.isNull() ? AL_EFFECT_NULL : parameters->type;
}

// ---- Filters ----

// The gain field that `param` names for the filter's type, or the code of
// its absence (null out).
std::int32_t filterGainField(FilterParameters& filter, std::int32_t param, float*& field) {
    // Cleared first, so that a param which matches nothing leaves null, from which the cases below
    // derive their code.
    field = nullptr;
    // The type has to be settled before the param, because the same number means different fields:
    // param 2 is gainHF for a low-pass filter but gainLF for a high-pass or band-pass one.
    switch (filter.type) {
    // The null type has no gains, so each param is refused here, even one that another type knows.
    case FilterParameters::kNull:
        return AL_INVALID_VALUE;
    case FilterParameters::kLowPass:
        if (param == AL_LOWPASS_GAIN)
            field = &filter.gain;
        else if (param == AL_LOWPASS_GAINHF)
            field = &filter.gainHF;
        return field ? AL_NO_ERROR : AL_INVALID_VALUE;
    case FilterParameters::kHighPass:
        if (param == AL_HIGHPASS_GAIN)
            field = &filter.gain;
        else if (param == AL_HIGHPASS_GAINLF)
            field = &filter.gainLF;
        return field ? AL_NO_ERROR : AL_INVALID_VALUE;
    case FilterParameters::kBandPass:
        if (param == AL_BANDPASS_GAIN)
            field = &filter.gain;
        else if (param == AL_BANDPASS_GAINLF)
            field = &filter.gainLF;
        else if (param == AL_BANDPASS_GAINHF)
            field = &filter.gainHF;
        // An unknown param is AL_INVALID_ENUM for band-pass but AL_INVALID_VALUE for low-pass and
        // high-pass. Callers can see the difference, so the cases cannot share one return.
        return field ? AL_NO_ERROR : AL_INVALID_ENUM;
    default:
        // No call stores another type.
        SLIB_UNREACHABLE();
    }
}

// A range test is enough because the types are consecutive numbers with kNull lowest and kBandPass
// highest; a new type outside these ends would be refused until the bounds move.
bool isFilterType(std::int32_t type) noexcept {
    return type >= FilterParameters::kNull && type <= FilterParameters::kBandPass;
}

// ---- Slots ----

bool isReverb(const EffectParametersPtr& parameters) noexcept {
    // Tests the class and not the type number, so an object of a class derived from
    // ReverbParameters counts as a reverb as well.
    return !parameters.isNull() &&
           dynamic_cast<const fx::ReverbParameters*>(parameters.get()) != nullptr;
}

// Gives the slot its own copy of an effect's values, or empties it. The caller must have validated
// slotName, which is used as an index at once. Each refusal returns before the slot is touched, so
// the former effect stays attached.
std::int32_t attachEffect(Context& context, ContextParameters& parameters, std::uint32_t slotName,
                          std::uint32_t effectName) {
    // The effects are read from the shared copy, also while suspended.
    slib::MutexLock lock(context.parameterMutex);
    TaggedAuxSlot& slot = parameters.auxSlots[slotName - 1];
    // Zero asks for detaching and is not a bad name, so it is handled before the name check.
    if (effectName == 0) {
        slot.value.effect.reset();
        slot.markDirty();
        return AL_NO_ERROR;
    }
    if (!context.shared.isValidEffectName(effectName))
        return AL_INVALID_VALUE;
    const EffectParameters& effect = context.shared.effects[effectName - 1];
    // The order of the conditions matters: isOnlyOneReverb takes the configuration mutex and may
    // have to load the configuration, so it is asked last, and only when a reverb is about to join
    // another slot's reverb.
    if (isReverb(effect.parameters) && parameters.otherSlotHasReverb(slotName) && isOnlyOneReverb())
        return AL_INVALID_OPERATION;
    // The slot is marked after the assignment, so an exception while copying passes on before
    // markDirty is reached.
    assignEffectParameters(slot.value.effect, effect.parameters);
    slot.markDirty();
    return AL_NO_ERROR;
}

}  // namespace

// Loading and reading happen in this order under one lock, so the flag comes from a loaded
// configuration. The result is a plain copy and can be outdated once the lock is released.
bool isOnlyOneReverb() {
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return activeConfiguration().Engine.OnlyOneReverb;
}

// ---- Effects ----------------------------------------------------------------------------

std::int32_t genEffects(Context& context, std::int32_t n, std::uint32_t* names) {
    // The null test also applies to n = 0, and both tests run before the mutex is taken.
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    SharedChange change(context);
    for (std::int32_t i = 0; i < n; ++i) {
        // The try sits inside the loop and nothing is rolled back. If the third of five creations
        // fails, names[0] and names[1] are live, while names[2] to names[4] keep their old
        // contents.
        try {
            names[i] = change.shared.createEffect();
        } catch (const std::exception&) {
            return AL_INVALID_VALUE;
        }
    }
    return AL_NO_ERROR;
}

std::int32_t deleteEffects(Context& context, std::int32_t n, const std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    SharedChange change(context);
    // This pass only checks. Merged with the next one, a bad name late in the list would leave
    // earlier effects deleted although the call reports an error.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!change.shared.isValidEffectName(names[i]))
            return AL_INVALID_VALUE;
    }
    // A name listed twice passes the check both times, since nothing is deleted until here; its
    // second turn just repeats the reset and the flag.
    for (std::int32_t i = 0; i < n; ++i) {
        // The record is flagged and not erased, because erasing it would shift the index, and with
        // it the name, of the effects behind it.
        EffectParameters& effect = change.shared.effects[names[i] - 1];
        effect.parameters.reset();
        effect.deleted = true;
    }
    return AL_NO_ERROR;
}

bool isEffect(Context& context, std::uint32_t name) {
    return context.shared.isValidEffectName(name);
}

std::int32_t effectInt(Context& context, std::uint32_t effect, std::int32_t param,
                       std::int32_t value) {
    // The type is picked out before the object is asked, because setting it can replace the object
    // and must also work for an effect that has none.
    if (param == AL_EFFECT_TYPE)
        return setEffectType(context, effect, value);
    return setEffectParameter(context, effect, [&](EffectProcessorParameters& object) {
        return object.setInteger(param, value);
    });
}

std::int32_t effectIntVector(Context& context, std::uint32_t effect, std::int32_t param,
                             const std::int32_t* values) {
    // The pointer is tested before the name, so a null array together with a dead name answers
    // AL_INVALID_VALUE and not AL_INVALID_NAME.
    if (values == nullptr)
        return AL_INVALID_VALUE;
    // The type takes one element only. For other parameters no length is passed on, so the
    // caller's array must hold as many elements as the object reads for that param.
    if (param == AL_EFFECT_TYPE)
        return setEffectType(context, effect, values[0]);
    return setEffectParameter(context, effect, [&](EffectProcessorParameters& object) {
        return object.setIntegerVector(param, values);
    });
}

std::int32_t effectFloat(Context& context, std::uint32_t effect, std::int32_t param, float value) {
    // The float setters do not single out AL_EFFECT_TYPE; it goes to the object like other
    // parameters.
    return setEffectParameter(context, effect, [&](EffectProcessorParameters& object) {
        return object.setFloat(param, value);
    });
}

std::int32_t effectFloatVector(Context& context, std::uint32_t effect, std::int32_t param,
                               const float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return setEffectParameter(context, effect, [&](EffectProcessorParameters& object) {
        return object.setFloatVector(param, values);
    });
}

std::int32_t getEffectInt(Context& context, std::uint32_t effect, std::int32_t param,
                          std::int32_t* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    if (param == AL_EFFECT_TYPE) {
        // Answered from the record and not through getEffectParameter, which would turn an effect
        // without an object into AL_INVALID_ENUM; here it reads as AL_EFFECT_NULL.
        if (!context.shared.isValidEffectName(effect))
            return AL_INVALID_NAME;
        *value = effectTypeOf(context.shared.effects[effect - 1].parameters);
        return AL_NO_ERROR;
    }
    return getEffectParameter(context, effect, [&](const EffectProcessorParameters& object) {
        return object.getInteger(param, value);
    });
}

std::int32_t getEffectIntVector(Context& context, std::uint32_t effect, std::int32_t param,
                                std::int32_t* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    // The type is a single value, so the scalar getter serves and writes values[0] alone.
    if (param == AL_EFFECT_TYPE)
        return getEffectInt(context, effect, param, values);
    return getEffectParameter(context, effect, [&](const EffectProcessorParameters& object) {
        return object.getIntegerVector(param, values);
    });
}

std::int32_t getEffectFloat(Context& context, std::uint32_t effect, std::int32_t param,
                            float* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    return getEffectParameter(context, effect, [&](const EffectProcessorParameters& object) {
        return object.getFloat(param, value);
    });
}

std::int32_t getEffectFloatVector(Context& context, std::uint32_t effect, std::int32_t param,
                                  float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return getEffectParameter(context, effect, [&](const EffectProcessorParameters& object) {
        return object.getFloatVector(param, values);
    });
}

// ---- Filters ----------------------------------------------------------------------------

std::int32_t genFilters(Context& context, std::int32_t n, std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    SharedChange change(context);
    for (std::int32_t i = 0; i < n; ++i) {
        // A failed creation ends the loop and undoes nothing: filters made before it stay, and
        // their names are already in the array.
        try {
            names[i] = change.shared.createFilter();
        } catch (const std::exception&) {
            return AL_INVALID_VALUE;
        }
    }
    return AL_NO_ERROR;
}

std::int32_t deleteFilters(Context& context, std::int32_t n, const std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    SharedChange change(context);
    // Checking the whole list before flagging anything means that a refused call deletes no
    // filter.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!change.shared.isValidFilterName(names[i]))
            return AL_INVALID_VALUE;
    }
    // Unlike deleteEffects this releases nothing; the record keeps its type and gains and only
    // gets the flag.
    for (std::int32_t i = 0; i < n; ++i)
        change.shared.filters[names[i] - 1].deleted = true;
    return AL_NO_ERROR;
}

bool isFilter(Context& context, std::uint32_t name) {
    return context.shared.isValidFilterName(name);
}

std::int32_t filterInt(Context& context, std::uint32_t filter, std::int32_t param,
                       std::int32_t value) {
    SharedChange change(context);
    if (!change.shared.isValidFilterName(filter))
        return AL_INVALID_NAME;
    // An unknown param and a type out of range share one code here, while getFilterInt answers
    // AL_INVALID_ENUM for the unknown param.
    if (param != AL_FILTER_TYPE || !isFilterType(value))
        return AL_INVALID_VALUE;
    // setType resets the gains as well, so a caller has to set the type first and the gains after
    // it.
    change.shared.filters[filter - 1].setType(value);
    return AL_NO_ERROR;
}

std::int32_t filterIntVector(Context& context, std::uint32_t filter, std::int32_t param,
                             const std::int32_t* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return filterInt(context, filter, param, values[0]);
}

std::int32_t filterFloat(Context& context, std::uint32_t filter, std::int32_t param, float value) {
    SharedChange change(context);
    if (!change.shared.isValidFilterName(filter))
        return AL_INVALID_NAME;
    FilterParameters& record = change.shared.filters[filter - 1];
    if (param == AL_FILTER_TYPE) {
        // Rounded to the nearest type: the value + 0.5, truncated toward zero.
        const double rounded = static_cast<double>(value) + 0.5;
        // Negating the range test makes NaN, which fails each comparison, a refused value too. The
        // test must precede the cast, which is undefined for numbers an int32 cannot hold. For
        // example 1.6 becomes 2.1 and gives type 2, 3.4 becomes 3.9 and gives type 3, while 3.5
        // becomes 4.0 and is refused.
        if (!(rounded > -1.0 && rounded < 4.0))
            return AL_INVALID_VALUE;
        record.setType(static_cast<std::int32_t>(rounded));
        return AL_NO_ERROR;
    }
    float* field = nullptr;
    // The param is resolved before the value is looked at, so an unknown param with the value 2.0
    // reports the param's code. The field is written only after both tests.
    const std::int32_t code = filterGainField(record, param, field);
    if (code != AL_NO_ERROR)
        return code;
    if (!inUnitRange(value))
        return AL_INVALID_VALUE;
    *field = value;
    return AL_NO_ERROR;
}

std::int32_t filterFloatVector(Context& context, std::uint32_t filter, std::int32_t param,
                               const float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return filterFloat(context, filter, param, values[0]);
}

std::int32_t getFilterInt(Context& context, std::uint32_t filter, std::int32_t param,
                          std::int32_t* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    if (!context.shared.isValidFilterName(filter))
        return AL_INVALID_NAME;
    if (param != AL_FILTER_TYPE)
        return AL_INVALID_ENUM;
    *value = context.shared.filters[filter - 1].type;
    return AL_NO_ERROR;
}

std::int32_t getFilterIntVector(Context& context, std::uint32_t filter, std::int32_t param,
                                std::int32_t* values) {
    // The null test is left to getFilterInt, which writes one element on success.
    return getFilterInt(context, filter, param, values);
}

std::int32_t getFilterFloat(Context& context, std::uint32_t filter, std::int32_t param,
                            float* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    if (!context.shared.isValidFilterName(filter))
        return AL_INVALID_NAME;
    // Not const only because filterGainField hands out a writable pointer; this function just
    // reads through it.
    FilterParameters& record = context.shared.filters[filter - 1];
    if (param == AL_FILTER_TYPE) {
        *value = static_cast<float>(record.type);
        return AL_NO_ERROR;
    }
    float* field = nullptr;
    // Sharing the lookup with filterFloat keeps both in step: a gain that can be set can be read,
    // and a refused param gets the same code.
    const std::int32_t code = filterGainField(record, param, field);
    if (code != AL_NO_ERROR)
        return code;
    *value = *field;
    return AL_NO_ERROR;
}

std::int32_t getFilterFloatVector(Context& context, std::uint32_t filter, std::int32_t param,
                                  float* values) {
    return getFilterFloat(context, filter, param, values);
}

// ---- Slots --------------------------------------------------------------------------------

std::int32_t genAuxSlots(Context& context, std::int32_t n, std::uint32_t* names) {
    // No test of n is needed for the loop, which gets no turn when n is zero or less.
    if (names == nullptr)
        return AL_INVALID_VALUE;
    // All slot work goes through change.parameters and not context.shared, because the API may be
    // working on the deferred copy.
    ChangedBlock change(context);
    for (std::int32_t i = 0; i < n; ++i) {
        try {
            names[i] = change.parameters.createAuxSlot();
        } catch (const std::exception&) {
            return AL_INVALID_VALUE;
        }
    }
    return AL_NO_ERROR;
}

std::int32_t deleteAuxSlots(Context& context, std::int32_t n, const std::uint32_t* names) {
    if (names == nullptr)
        return AL_INVALID_VALUE;
    ChangedBlock change(context);
    // Two passes as in deleteEffects, so one bad name leaves all the listed slots as they were.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!change.parameters.isValidAuxSlotName(names[i]))
            return AL_INVALID_VALUE;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        TaggedAuxSlot& slot = change.parameters.auxSlots[names[i] - 1];
        // The slot releases its own copy; the effect it was attached from stays usable.
        slot.value.effect.reset();
        slot.value.deleted = true;
        // A deletion needs the mark as much as a new value does, or the merge would not carry it
        // over.
        slot.markDirty();
    }
    return AL_NO_ERROR;
}

bool isAuxSlot(Context& context, std::uint32_t name) {
    // Asks the copy the API works on, so a slot created while the context is suspended is already
    // known.
    return context.apiParameters().isValidAuxSlotName(name);
}

std::int32_t auxSlotInt(Context& context, std::uint32_t slot, std::int32_t param,
                        std::int32_t value) {
    ChangedBlock change(context);
    if (!change.parameters.isValidAuxSlotName(slot))
        return AL_INVALID_NAME;
    switch (param) {
    case AL_EFFECTSLOT_EFFECT:
        // A negative value becomes a large name, -1 for instance 4294967295, and meets the
        // ordinary name check in attachEffect, which also marks the slot.
        return attachEffect(context, change.parameters, slot, static_cast<std::uint32_t>(value));
    case AL_EFFECTSLOT_AUXILIARY_SEND_AUTO: {
        // Other nonzero numbers are refused and not taken as true.
        if (value != 0 && value != 1)
            return AL_INVALID_VALUE;
        TaggedAuxSlot& record = change.parameters.auxSlots[slot - 1];
        record.value.auxiliarySendAuto = value == 1;
        record.markDirty();
        return AL_NO_ERROR;
    }
    default:
        return AL_INVALID_ENUM;
    }
}

std::int32_t auxSlotIntVector(Context& context, std::uint32_t slot, std::int32_t param,
                              const std::int32_t* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return auxSlotInt(context, slot, param, values[0]);
}

std::int32_t auxSlotFloat(Context& context, std::uint32_t slot, std::int32_t param, float value) {
    ChangedBlock change(context);
    if (!change.parameters.isValidAuxSlotName(slot))
        return AL_INVALID_NAME;
    // The order of the tests decides the code: a dead slot comes before an unknown param, and that
    // before a gain out of range.
    if (param != AL_EFFECTSLOT_GAIN)
        return AL_INVALID_ENUM;
    if (!inUnitRange(value))
        return AL_INVALID_VALUE;
    TaggedAuxSlot& record = change.parameters.auxSlots[slot - 1];
    record.value.gain = value;
    record.markDirty();
    return AL_NO_ERROR;
}

std::int32_t auxSlotFloatVector(Context& context, std::uint32_t slot, std::int32_t param,
                                const float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    return auxSlotFloat(context, slot, param, values[0]);
}

std::int32_t getAuxSlotInt(Context& context, std::uint32_t slot, std::int32_t param,
                           std::int32_t* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    // Reads the copy that the setters change, so a value set while suspended is seen at once.
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidAuxSlotName(slot))
        return AL_INVALID_NAME;
    const AuxSlotParameters& record = parameters.auxSlots[slot - 1].value;
    switch (param) {
    // An empty slot reads as AL_EFFECT_NULL. attachEffect stores the values but not the effect's
    // name, so there is no name to give back.
    case AL_EFFECTSLOT_EFFECT:
        *value = effectTypeOf(record.effect);
        return AL_NO_ERROR;
    case AL_EFFECTSLOT_AUXILIARY_SEND_AUTO:
        *value = record.auxiliarySendAuto ? 1 : 0;
        return AL_NO_ERROR;
    default:
        return AL_INVALID_ENUM;
    }
}

std::int32_t getAuxSlotIntVector(Context& context, std::uint32_t slot, std::int32_t param,
                                 std::int32_t* values) {
    return getAuxSlotInt(context, slot, param, values);
}

std::int32_t getAuxSlotFloat(Context& context, std::uint32_t slot, std::int32_t param,
                             float* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidAuxSlotName(slot))
        return AL_INVALID_NAME;
    if (param != AL_EFFECTSLOT_GAIN)
        return AL_INVALID_ENUM;
    *value = parameters.auxSlots[slot - 1].value.gain;
    return AL_NO_ERROR;
}

std::int32_t getAuxSlotFloatVector(Context& context, std::uint32_t slot, std::int32_t param,
                                   float* values) {
    return getAuxSlotFloat(context, slot, param, values);
}

}  // namespace quorl
