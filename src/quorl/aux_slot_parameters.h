#pragma once
// quorl::AuxSlotParameters: one auxiliary effect slot as a parameter copy of
// a context holds it, and the one way of carrying a slot's effect from one
// copy to another.
//
// Every parameter copy owns its own effect objects (their counters are not
// thread-safe): copying a slot between copies never shares an object, it
// updates the target's own object or gives the target a clone.

#include <ostream>

#include "quorl/effect_processor.h"

namespace quorl {

struct AuxSlotParameters {
    EffectParametersPtr effect;  // the slot's own effect object; null: no effect
    float gain = 1.0f;           // 0..1
    bool auxiliarySendAuto = true;
    bool deleted = false;
};

// Makes `target` an own copy of `source`'s effect: no source object: the
// target lets its object go; an object of the same effect type: its values
// are copied into the target's object; otherwise the target gets a clone.
// Throws slib::OutOfMemoryException (the target is then unchanged).
void assignEffectParameters(EffectParametersPtr& target, const EffectParametersPtr& source);

// Copies a whole slot record between parameter copies through
// assignEffectParameters.
void assignAuxSlot(AuxSlotParameters& target, const AuxSlotParameters& source);

// Diagnostic text: "gain=" gain " auto=" T/F " effect=" the effect's printed
// name, or "Null".
std::ostream& writeAuxSlotText(const AuxSlotParameters& slot, std::ostream& out);

}  // namespace quorl
