// The exported EFX functions: the frame of every AL call (API mutex, current
// context first, first error wins, exceptions to AL_INVALID_OPERATION)
// around the work in efx_interface.h.

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/efx_interface.h"

using namespace quorl;

// ---- Effects ----

QV_AL_API void alGenEffects(ALsizei n, ALuint* effects) {
    // The lambda captures `n` and `effects` by reference, so it has to run before this function
    // returns. Both are passed on as given; a check on them belongs in genEffects(), inside the
    // frame.
    runContextCall([&](Context& context) { return genEffects(context, n, effects); });
}

QV_AL_API void alDeleteEffects(ALsizei n, const ALuint* effects) {
    // The names are only read: the caller's array still holds the deleted numbers afterwards.
    runContextCall([&](Context& context) { return deleteEffects(context, n, effects); });
}

QV_AL_API ALboolean alIsEffect(ALuint effect) {
    // Uses the query form of the frame because the answer has to travel back as the function's
    // result.
    return runContextQuery([&](Context& context) { return isEffect(context, effect); });
}

QV_AL_API void alEffecti(ALuint effect, ALenum param, ALint value) {
    // In EFX the effect's type is itself an integer param, AL_EFFECT_TYPE, so choosing the type
    // comes through here too.
    runContextCall([&](Context& context) { return effectInt(context, effect, param, value); });
}

QV_AL_API void alEffectiv(ALuint effect, ALenum param, const ALint* values) {
    // No element count is passed. The param alone decides how many values are read, so the
    // caller's array must be long enough for it.
    runContextCall(
        [&](Context& context) { return effectIntVector(context, effect, param, values); });
}

QV_AL_API void alEffectf(ALuint effect, ALenum param, ALfloat value) {
    // Integer and float setters go to separate functions, so a param has to be handled in the one
    // that matches its type.
    runContextCall([&](Context& context) { return effectFloat(context, effect, param, value); });
}

QV_AL_API void alEffectfv(ALuint effect, ALenum param, const ALfloat* values) {
    // Three-component params such as the EAX reverb pan vectors need this form, as one float
    // cannot carry them.
    runContextCall(
        [&](Context& context) { return effectFloatVector(context, effect, param, values); });
}

QV_AL_API void alGetEffecti(ALuint effect, ALenum param, ALint* value) {
    // The result goes out through `value`, not through a return, so the caller learns of a failure
    // from alGetError().
    runContextCall([&](Context& context) { return getEffectInt(context, effect, param, value); });
}

QV_AL_API void alGetEffectiv(ALuint effect, ALenum param, ALint* values) {
    runContextCall(
        [&](Context& context) { return getEffectIntVector(context, effect, param, values); });
}

QV_AL_API void alGetEffectf(ALuint effect, ALenum param, ALfloat* value) {
    runContextCall([&](Context& context) { return getEffectFloat(context, effect, param, value); });
}

QV_AL_API void alGetEffectfv(ALuint effect, ALenum param, ALfloat* values) {
    // The caller must provide room for every component of the param; there is no size argument to
    // limit the write.
    runContextCall(
        [&](Context& context) { return getEffectFloatVector(context, effect, param, values); });
}

// ---- Filters ----

QV_AL_API void alGenFilters(ALsizei n, ALuint* filters) {
    // Filters follow the same pattern as effects, with the array and count handed on unchanged.
    runContextCall([&](Context& context) { return genFilters(context, n, filters); });
}

QV_AL_API void alDeleteFilters(ALsizei n, const ALuint* filters) {
    runContextCall([&](Context& context) { return deleteFilters(context, n, filters); });
}

QV_AL_API ALboolean alIsFilter(ALuint filter) {
    // The raw number goes to isFilter(), since an unknown name is a normal question here.
    return runContextQuery([&](Context& context) { return isFilter(context, filter); });
}

QV_AL_API void alFilteri(ALuint filter, ALenum param, ALint value) {
    // The filter's type, AL_FILTER_TYPE, is an integer param and is set through this call.
    runContextCall([&](Context& context) { return filterInt(context, filter, param, value); });
}

QV_AL_API void alFilteriv(ALuint filter, ALenum param, const ALint* values) {
    runContextCall(
        [&](Context& context) { return filterIntVector(context, filter, param, values); });
}

QV_AL_API void alFilterf(ALuint filter, ALenum param, ALfloat value) {
    // Gains such as AL_LOWPASS_GAIN are float params and come this way, not through alFilteri().
    runContextCall([&](Context& context) { return filterFloat(context, filter, param, value); });
}

QV_AL_API void alFilterfv(ALuint filter, ALenum param, const ALfloat* values) {
    // The array is handed on as a bare pointer; its needed length follows from the param.
    runContextCall(
        [&](Context& context) { return filterFloatVector(context, filter, param, values); });
}

QV_AL_API void alGetFilteri(ALuint filter, ALenum param, ALint* value) {
    runContextCall([&](Context& context) { return getFilterInt(context, filter, param, value); });
}

QV_AL_API void alGetFilteriv(ALuint filter, ALenum param, ALint* values) {
    runContextCall(
        [&](Context& context) { return getFilterIntVector(context, filter, param, values); });
}

QV_AL_API void alGetFilterf(ALuint filter, ALenum param, ALfloat* value) {
    runContextCall([&](Context& context) { return getFilterFloat(context, filter, param, value); });
}

QV_AL_API void alGetFilterfv(ALuint filter, ALenum param, ALfloat* values) {
    // Writes through the caller's pointer, so the memory must stay valid until the call returns.
    runContextCall(
        [&](Context& context) { return getFilterFloatVector(context, filter, param, values); });
}

// ---- AuxiliaryEffectSlots ----

QV_AL_API void alGenAuxiliaryEffectSlots(ALsizei n, ALuint* slots) {
    // The new names are written to `slots`, which needs room for `n` of them.
    runContextCall([&](Context& context) { return genAuxSlots(context, n, slots); });
}

QV_AL_API void alDeleteAuxiliaryEffectSlots(ALsizei n, const ALuint* slots) {
    // Slot names go to their own function and are not mixed with effect or filter names, so the
    // same number may mean different objects.
    runContextCall([&](Context& context) { return deleteAuxSlots(context, n, slots); });
}

QV_AL_API ALboolean alIsAuxiliaryEffectSlot(ALuint slot) {
    return runContextQuery([&](Context& context) { return isAuxSlot(context, slot); });
}

QV_AL_API void alAuxiliaryEffectSloti(ALuint slot, ALenum param, ALint value) {
    // An effect is attached by passing its name as the integer value of AL_EFFECTSLOT_EFFECT, so
    // `value` can be an object name here.
    runContextCall([&](Context& context) { return auxSlotInt(context, slot, param, value); });
}

QV_AL_API void alAuxiliaryEffectSlotiv(ALuint slot, ALenum param, const ALint* values) {
    runContextCall(
        [&](Context& context) { return auxSlotIntVector(context, slot, param, values); });
}

QV_AL_API void alAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat value) {
    // The slot's gain, AL_EFFECTSLOT_GAIN, is a float param and takes this path.
    runContextCall([&](Context& context) { return auxSlotFloat(context, slot, param, value); });
}

QV_AL_API void alAuxiliaryEffectSlotfv(ALuint slot, ALenum param, const ALfloat* values) {
    runContextCall(
        [&](Context& context) { return auxSlotFloatVector(context, slot, param, values); });
}

QV_AL_API void alGetAuxiliaryEffectSloti(ALuint slot, ALenum param, ALint* value) {
    // Reads in the same frame as the setters, so it needs a current context as well.
    runContextCall([&](Context& context) { return getAuxSlotInt(context, slot, param, value); });
}

QV_AL_API void alGetAuxiliaryEffectSlotiv(ALuint slot, ALenum param, ALint* values) {
    runContextCall(
        [&](Context& context) { return getAuxSlotIntVector(context, slot, param, values); });
}

QV_AL_API void alGetAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat* value) {
    runContextCall([&](Context& context) { return getAuxSlotFloat(context, slot, param, value); });
}

QV_AL_API void alGetAuxiliaryEffectSlotfv(ALuint slot, ALenum param, ALfloat* values) {
    // As with the other vector getters, `param` and not a count sets how much is written to
    // `values`.
    runContextCall(
        [&](Context& context) { return getAuxSlotFloatVector(context, slot, param, values); });
}
