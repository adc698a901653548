#pragma once
// The work of the exported EFX functions: effect objects, filter objects and
// auxiliary effect slots, on a context that the caller has found current.
//
// Each function checks its arguments in the API's order, stops at the first
// failing check with nothing changed and returns that check's AL error code;
// AL_NO_ERROR on success. Getters write nothing unless they succeed.
//
// Thread and locks: an API thread holding the API mutex.
// - Effects and filters live only in the shared parameter copy: changes take
//   the parameter-block mutex, also while the context is suspended; queries
//   read under the API mutex alone.
// - Slots live in every copy: the functions use the copy the API works on
//   (deferred while suspended, else shared, changed under the
//   parameter-block mutex) and mark the slot dirty for the render merge.
//   Attaching an effect reads the shared effects under the mutex.
// - The one-reverb rule reads the configuration (configuration mutex, inside
//   the parameter-block mutex, as the lock order has it).
//
// Exceptions: slib::OutOfMemoryException from an effect object that cannot
// be made or cloned, slib::IntegrityFailureException for a filter type that
// no call can set; they travel on, with what changed before them kept.

#include <cstdint>

#include "quorl/context.h"

namespace quorl {

// The configuration's OnlyOneReverb (configuration mutex, loading first).
bool isOnlyOneReverb();

// ---- Effects ----
// A creation that fails ends the loop with AL_INVALID_VALUE; the names
// written so far are live effects. Deletion checks every name first
// (AL_INVALID_VALUE) and keeps the slots' own copies.
std::int32_t genEffects(Context& context, std::int32_t n, std::uint32_t* names);
std::int32_t deleteEffects(Context& context, std::int32_t n, const std::uint32_t* names);
bool isEffect(Context& context, std::uint32_t name);
// AL_EFFECT_TYPE through the integer setters gives the effect a new object
// with its defaults (the same type keeps the values); other parameters go to
// the effect's object, whose answers 1 and 2 become AL_INVALID_ENUM and
// AL_INVALID_VALUE. An effect without an object (AL_EFFECT_NULL) knows no
// parameter but its type.
std::int32_t effectInt(Context& context, std::uint32_t effect, std::int32_t param,
                       std::int32_t value);
std::int32_t effectIntVector(Context& context, std::uint32_t effect, std::int32_t param,
                             const std::int32_t* values);
std::int32_t effectFloat(Context& context, std::uint32_t effect, std::int32_t param, float value);
std::int32_t effectFloatVector(Context& context, std::uint32_t effect, std::int32_t param,
                               const float* values);
std::int32_t getEffectInt(Context& context, std::uint32_t effect, std::int32_t param,
                          std::int32_t* value);
std::int32_t getEffectIntVector(Context& context, std::uint32_t effect, std::int32_t param,
                                std::int32_t* values);
std::int32_t getEffectFloat(Context& context, std::uint32_t effect, std::int32_t param,
                            float* value);
std::int32_t getEffectFloatVector(Context& context, std::uint32_t effect, std::int32_t param,
                                  float* values);

// ---- Filters ----
// Setting the type (0..3) resets the three gains to 1, the slope stays. The
// gain parameters depend on the type: low-pass 1 gain, 2 gainHF; high-pass
// 1 gain, 2 gainLF; band-pass 1 gain, 2 gainLF, 3 gainHF; values 0..1.
std::int32_t genFilters(Context& context, std::int32_t n, std::uint32_t* names);
std::int32_t deleteFilters(Context& context, std::int32_t n, const std::uint32_t* names);
bool isFilter(Context& context, std::uint32_t name);
std::int32_t filterInt(Context& context, std::uint32_t filter, std::int32_t param,
                       std::int32_t value);
std::int32_t filterIntVector(Context& context, std::uint32_t filter, std::int32_t param,
                             const std::int32_t* values);
std::int32_t filterFloat(Context& context, std::uint32_t filter, std::int32_t param, float value);
std::int32_t filterFloatVector(Context& context, std::uint32_t filter, std::int32_t param,
                               const float* values);
std::int32_t getFilterInt(Context& context, std::uint32_t filter, std::int32_t param,
                          std::int32_t* value);
std::int32_t getFilterIntVector(Context& context, std::uint32_t filter, std::int32_t param,
                                std::int32_t* values);
std::int32_t getFilterFloat(Context& context, std::uint32_t filter, std::int32_t param,
                            float* value);
std::int32_t getFilterFloatVector(Context& context, std::uint32_t filter, std::int32_t param,
                                  float* values);

// ---- Auxiliary effect slots ----
// A negative count creates or deletes nothing and is no error.
std::int32_t genAuxSlots(Context& context, std::int32_t n, std::uint32_t* names);
std::int32_t deleteAuxSlots(Context& context, std::int32_t n, const std::uint32_t* names);
bool isAuxSlot(Context& context, std::uint32_t name);
// AL_EFFECTSLOT_EFFECT takes an own copy of a live effect's values (0: no
// effect); with OnlyOneReverb a second reverb slot is AL_INVALID_OPERATION.
std::int32_t auxSlotInt(Context& context, std::uint32_t slot, std::int32_t param,
                        std::int32_t value);
std::int32_t auxSlotIntVector(Context& context, std::uint32_t slot, std::int32_t param,
                              const std::int32_t* values);
std::int32_t auxSlotFloat(Context& context, std::uint32_t slot, std::int32_t param, float value);
std::int32_t auxSlotFloatVector(Context& context, std::uint32_t slot, std::int32_t param,
                                const float* values);
// AL_EFFECTSLOT_EFFECT reads back the effect type the slot holds, not a name.
std::int32_t getAuxSlotInt(Context& context, std::uint32_t slot, std::int32_t param,
                           std::int32_t* value);
std::int32_t getAuxSlotIntVector(Context& context, std::uint32_t slot, std::int32_t param,
                                 std::int32_t* values);
std::int32_t getAuxSlotFloat(Context& context, std::uint32_t slot, std::int32_t param,
                             float* value);
std::int32_t getAuxSlotFloatVector(Context& context, std::uint32_t slot, std::int32_t param,
                                   float* values);

}  // namespace quorl
