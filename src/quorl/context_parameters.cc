/*
 * Creates the numbered objects of a scene and works out two facts derived from it, the Doppler
 * clamp speed and whether another slot has a reverb. The create functions share one pattern: reuse
 * the lowest deleted record, else append one, and return its index + 1.
 */
#include "quorl/context_parameters.h"

#include "quorl/fx/reverb_parameters.h"

namespace quorl {

void GlobalParameters::updateClampSpeed() noexcept {
    // A speedOfSound of 343.3 with velocity 1 and factor 2 gives 171.65. A factor of 0 under a
    // positive product gives infinity, which passes the test and is stored.
    const float clamp = speedOfSound * dopplerVelocity / dopplerFactor;
    dopplerClampSpeed = clamp < 1e-10f ? 0.0f : clamp;
}

std::uint32_t ContextParameters::createSource() {
    const std::uint32_t count = sources.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sources[i].deleted) {
            sources[i].setDefaults();
            return i + 1;
        }
    }
    sources.append().setDefaults();
    return sources.getLength();
}

namespace {

void setSlotDefaults(TaggedAuxSlot& slot) noexcept {
    slot.value.gain = 1.0f;
    slot.value.auxiliarySendAuto = true;
    slot.value.deleted = false;
    slot.markDirty();
}

}  // namespace

std::uint32_t ContextParameters::createAuxSlot() {
    const std::uint32_t count = auxSlots.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auxSlots[i].value.deleted) {
            setSlotDefaults(auxSlots[i]);
            return i + 1;
        }
    }
    TaggedAuxSlot& slot = auxSlots.append();
    slot.value.effect.reset();  // a reused spare may hold a stale object
    setSlotDefaults(slot);
    return auxSlots.getLength();
}

bool ContextParameters::otherSlotHasReverb(std::uint32_t slotName) const noexcept {
    const std::uint32_t count = auxSlots.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        const AuxSlotParameters& slot = auxSlots[i].value;
        // A slotName of 0 excludes no slot, since names start at 1.
        if (i + 1 == slotName || slot.deleted || slot.effect.isNull()) {
            continue;
        }
        // The cast also matches classes derived from ReverbParameters, so one test covers them
        // too.
        if (dynamic_cast<const fx::ReverbParameters*>(slot.effect.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

std::uint32_t SharedContextParameters::createEffect() {
    const std::uint32_t count = effects.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (effects[i].deleted) {
            // Lets go of any object the deleted effect still holds before the name goes live
            // again.
            effects[i].parameters.reset();
            effects[i].deleted = false;
            return i + 1;
        }
    }
    EffectParameters& effect = effects.append();
    effect.parameters.reset();
    effect.deleted = false;
    return effects.getLength();
}

std::uint32_t SharedContextParameters::createFilter() {
    const std::uint32_t count = filters.getLength();
    std::uint32_t index = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (filters[i].deleted) {
            index = i;
            break;
        }
    }
    // index still equals count when no deleted filter was found, and the appended record lands
    // exactly there. With three filters and only the second deleted, index is 1 and the name
    // returned is 2.
    if (index == count) {
        filters.append() = vell3::gf::FilterParametersWithDeletedFlag();
    }
    vell3::gf::FilterParametersWithDeletedFlag& filter = filters[index];
    // Both paths pass here, so a reused filter does not keep its old type.
    filter.setType(vell3::gf::FilterParameters::kNull);
    filter.deleted = false;
    return index + 1;
}

}  // namespace quorl
