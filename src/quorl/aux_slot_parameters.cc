/*
 * Carries effect slots between parameter copies and prints them as text, with the effect pointer
 * handled apart from the plain values because it alone may need an allocation.
 */
#include "quorl/aux_slot_parameters.h"

namespace quorl {

void assignEffectParameters(EffectParametersPtr& target, const EffectParametersPtr& source) {
    if (source.isNull()) {
        target.reset();
        return;
    }
    if (!target.isNull() && target->type == source->type) {
        // Updating in place keeps the target's object and its address, and needs no new one.
        target->copyFrom(*source);
        return;
    }
    std::unique_ptr<EffectProcessorParameters> copy = source->clone();
    target = EffectParametersPtr(copy.release());
}

void assignAuxSlot(AuxSlotParameters& target, const AuxSlotParameters& source) {
    // The effect goes first because cloning can throw; gain and flags are then still untouched.
    assignEffectParameters(target.effect, source.effect);
    target.gain = source.gain;
    target.auxiliarySendAuto = source.auxiliarySendAuto;
    target.deleted = source.deleted;
}

std::ostream& writeAuxSlotText(const AuxSlotParameters& slot, std::ostream& out) {
    out << "gain=" << slot.gain << " auto=" << (slot.auxiliarySendAuto ? "T" : "F") << " effect=";
    if (slot.effect.isNull()) {
        out << "Null";
    } else {
        slot.effect->printName(out);
    }
    return out;
}

}  // namespace quorl
