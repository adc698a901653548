/*
 * Moves a context's parameters into the deferred copy on suspension and back into the shared copy
 * on resumption. Going out, source records are copied whole; coming back, existing sources are
 * merged one by one and only dirty slots are written. Sources and slots are matched by index, so
 * both copies must keep the same order.
 */
#include "quorl/parameter_copies.h"

namespace quorl {

namespace {

// A slot appended to a vector whose spare elements may hold stale objects.
TaggedAuxSlot& appendSlot(hcml::GenericVector<TaggedAuxSlot>& slots) {
    TaggedAuxSlot& slot = slots.append();
    slot.value.effect.reset();
    return slot;
}

}  // namespace

void copySharedToDeferred(const SharedContextParameters& shared, ContextParameters& deferred) {
    deferred.globals = shared.globals;
    deferred.listener = shared.listener;
    deferred.sources = shared.sources;
    for (Source& source : deferred.sources) {
        source.overwrite_buf = false;
    }
    for (std::uint32_t i = 0; i < shared.auxSlots.getLength(); ++i) {
        const TaggedAuxSlot& theirs = shared.auxSlots[i];
        TaggedAuxSlot& mine = i < deferred.auxSlots.getLength() ? deferred.auxSlots[i]
                                                                : appendSlot(deferred.auxSlots);
        assignAuxSlot(mine.value, theirs.value);
        mine.dirty = theirs.dirty;
    }
    // Buffers already on the shared list stay there, so the append on the way back cannot list
    // them twice.
    deferred.releaseList.setLength(0);
}

void copyDeferredToShared(ContextParameters& deferred, SharedContextParameters& shared) {
    shared.globals = deferred.globals;
    shared.listener = deferred.listener;

    const std::uint32_t count = deferred.sources.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i < shared.sources.getLength()) {
            deferred.sources[i].applyDeferredTo(shared.sources[i]);
        } else {
            shared.sources.append() = deferred.sources[i];
        }
    }

    for (std::uint32_t i = 0; i < deferred.auxSlots.getLength(); ++i) {
        TaggedAuxSlot& theirs = deferred.auxSlots[i];
        if (i < shared.auxSlots.getLength()) {
            // A slot untouched while suspended leaves its shared twin alone, including that twin's
            // own dirty byte.
            if (!theirs.isDirty()) {
                continue;
            }
            assignAuxSlot(shared.auxSlots[i].value, theirs.value);
        } else {
            assignAuxSlot(appendSlot(shared.auxSlots).value, theirs.value);
        }
        // New slots are marked as well, whatever their deferred byte said. The deferred byte is
        // cleared only after the assignment, so a throw there leaves the slot pending.
        shared.auxSlots[i].markDirty();
        theirs.clearDirty();
    }

    shared.releaseList.append(deferred.releaseList);
    // Emptied after the append, so a throw in the append does not lose the buffers.
    deferred.releaseList.setLength(0);
}

}  // namespace quorl
