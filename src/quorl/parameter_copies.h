#pragma once
// Copies between the shared and the deferred parameter copies, for
// suspending and processing a context. API threads only; the caller holds
// the API mutex and the parameter-block mutex.

#include "quorl/context_parameters.h"

namespace quorl {

// First suspension level: the deferred copy becomes the shared one
// (globals, listener, every source record whole, every slot through
// assignAuxSlot with its dirty byte); the deferred sources' overwrite_buf
// cleared; the deferred release list emptied. Throws
// slib::OutOfMemoryException.
void copySharedToDeferred(const SharedContextParameters& shared, ContextParameters& deferred);

// Last process level: globals and listener copied; each deferred source
// applied to its shared twin (Source::applyDeferredTo) and sources created
// while suspended appended whole; dirty slots copied with their dirty byte
// left set for the render merge and cleared in the deferred copy; new slots
// appended; the deferred release list moved to the end of the shared one.
// Throws slib::OutOfMemoryException.
void copyDeferredToShared(ContextParameters& deferred, SharedContextParameters& shared);

}  // namespace quorl
