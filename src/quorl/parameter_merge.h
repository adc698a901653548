#pragma once
// The render thread's side of the parameter copies, in the order it calls
// them every block:
//   1. snapshotBufferReferences   under the API mutex;
//   2. mergePendingParameters     under the parameter-block mutex;
//   3. freeReleasedBuffers        without locks;
//   (render)
//   4. writeBackPlayback          under the parameter-block mutex.
// initialiseRendererStates runs at every start and restart of the render
// thread.

#include "quorl/buffer_pool.h"
#include "quorl/context_parameters.h"
#include "vell3core/src/approach.h"
#include "vell3core/src/sinc_table.h"

namespace quorl {

// Every buffer's refSnapshot takes its queueRefCount, and renderReferences
// counts the entries of the shared copy's live queues, which are exactly the
// render copy's queues after the merge that follows. Caller holds the API
// mutex (and so keeps every API writer of the pool and the shared copy out).
void snapshotBufferReferences(BufferPool& pool, const SharedContextParameters& shared) noexcept;

// Brings the render copy up to date from the shared copy:
// 1. the shared release list is moved to the end of the render one;
// 2. globals and listener copied;
// 3. each source the render copy has merged (Source::mergeFrom); its
//    renderer state's send states resized to the source's sends and, when
//    it started, its filters and resampler reset for `approach`;
// 4. sources new in the shared copy appended (flags cleared in the shared
//    record) with fresh renderer states set up for `approach` and `table`;
// 5. slots whose dirty byte is set copied (assignAuxSlot), new ones
//    appended; the dirty bytes cleared.
// Caller holds the parameter-block mutex. Throws slib::OutOfMemoryException.
void mergePendingParameters(RenderContextParameters& render, SharedContextParameters& shared,
                            vell3::src::Approach approach, const vell3::src::SincTable* table);

// Frees every buffer on the render release list that no live render source
// names; any other stays on the list for a later block. Render thread, no
// lock needed.
void freeReleasedBuffers(RenderContextParameters& render) noexcept;

// Carries each render source's playback progress into the shared copy
// (Source::writeBackTo). Caller holds the parameter-block mutex.
void writeBackPlayback(const RenderContextParameters& render,
                       SharedContextParameters& shared) noexcept;

// Every renderer state: filters reset, ramp flags cleared, resampler set up
// for `approach`. Throws slib::OutOfMemoryException.
void initialiseRendererStates(RenderContextParameters& render, vell3::src::Approach approach,
                              const vell3::src::SincTable* table);

}  // namespace quorl
