/*
 * Keeps the render thread's private parameter copy in step with the shared one and frees buffers
 * that copy no longer uses. Pending changes flow in through the merge, and playback progress flows
 * back after rendering. Sources, their renderer states and slots are matched by index across the
 * copies, so the shared lists must be at least as long as the render ones.
 */
#include "quorl/parameter_merge.h"

#include "quorl/sample_readers.h"

namespace quorl {

void snapshotBufferReferences(BufferPool& pool, const SharedContextParameters& shared) noexcept {
    pool.snapshotReferences();
    for (const Source& source : shared.sources) {
        if (source.deleted) {
            continue;
        }
        // Each queue entry counts, so a buffer queued twice on one source adds 2. Entries must not
        // be null.
        for (Buffer* buffer : source.queue) {
            ++buffer->renderReferences;
        }
    }
}

namespace {

// The new element is brought to a known state with no sends, since storage reused by the vector
// may hold an earlier state; the caller sizes the sends afterwards.
SourceRendererState& appendRendererState(RenderContextParameters& render,
                                         vell3::src::Approach approach,
                                         const vell3::src::SincTable* table) {
    SourceRendererState& state = render.rendererStates.append();
    state.resizeSends(0);
    state.resetFilters();
    state.setUpResampler(approach, table);
    return state;
}

}  // namespace

void mergePendingParameters(RenderContextParameters& render, SharedContextParameters& shared,
                            vell3::src::Approach approach, const vell3::src::SincTable* table) {
    // The list and the queues are taken under the same lock, so freeReleasedBuffers checks each
    // buffer against queues as recent as its release.
    render.releaseList.append(shared.releaseList);
    shared.releaseList.setLength(0);

    render.globals = shared.globals;
    render.listener = shared.listener;

    // Taken before anything is appended, so the first loop handles only sources present in both
    // copies and the second only new ones.
    const std::uint32_t known = render.sources.getLength();
    for (std::uint32_t i = 0; i < known; ++i) {
        Source& mine = render.sources[i];
        const Buffer* leftAtLoopPoint = nullptr;
        const bool started = mine.mergeFrom(shared.sources[i], &leftAtLoopPoint);
        SourceRendererState& state = render.rendererStates[i];
        state.resizeSends(mine.sends.getLength());
        // A started source drops its old filter and resampler history, so a loop point it left in
        // the same merge no longer matters.
        if (started) {
            state.resetFilters();
            resetResampler(approach, state);
        } else if (leftAtLoopPoint != nullptr && approach == vell3::src::Approach::Linear) {
            // The merge took the reader's loop step for it: the next pass
            // interpolates from the last frame of the buffer it left, as
            // after the reader's own wrap. The sinc rings and the nearest
            // reader carry on unchanged across a wrap.
            keepLinearHistory(*leftAtLoopPoint, state.linearHistory);
        }
    }
    for (std::uint32_t i = known; i < shared.sources.getLength(); ++i) {
        // The state first, so that every source always has one.
        if (render.rendererStates.getLength() <= i) {
            appendRendererState(render, approach, table);
        }
        // Flags are cleared before the copy, so both records start with nothing pending and the
        // next merge does not apply the same changes again. If the append throws, nothing is lost:
        // the source still counts as new in the next block and is copied whole.
        Source& theirs = shared.sources[i];
        theirs.paramsDirty = false;
        theirs.queueDirty = false;
        theirs.overwrite_buf = false;
        theirs.unqueued = 0;
        render.sources.append() = theirs;
        render.rendererStates[i].resizeSends(theirs.sends.getLength());
    }

    // Existing slots are skipped when clean, while slots from this index on are copied whatever
    // their dirty byte says.
    const std::uint32_t knownSlots = render.auxSlots.getLength();
    for (std::uint32_t i = 0; i < shared.auxSlots.getLength(); ++i) {
        TaggedAuxSlot& theirs = shared.auxSlots[i];
        if (i < knownSlots) {
            if (!theirs.isDirty()) {
                continue;
            }
            assignAuxSlot(render.auxSlots[i], theirs.value);
        } else {
            AuxSlotParameters& mine = render.auxSlots.append();
            mine.effect.reset();  // a spare element may hold a stale object
            assignAuxSlot(mine, theirs.value);
        }
        // Cleared only after the assignment, so a slot whose copy throws stays dirty and is tried
        // again.
        theirs.clearDirty();
    }
}

void freeReleasedBuffers(RenderContextParameters& render) noexcept {
    // Compacts the list in place. The write index never passes the read index, so no unread entry
    // is overwritten: with A, B, C listed and only B still queued, B moves to the front and the
    // length becomes 1.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < render.releaseList.getLength(); ++i) {
        Buffer* buffer = render.releaseList[i];
        bool named = false;
        for (const Source& source : render.sources) {
            // The queue of a deleted source does not keep a buffer alive.
            if (source.deleted) {
                continue;
            }
            for (const Buffer* queued : source.queue) {
                if (queued == buffer) {
                    named = true;
                    break;
                }
            }
            if (named) {
                break;
            }
        }
        if (named) {
            render.releaseList[kept++] = buffer;
        } else {
            // The entry is dropped from the list with the buffer, and a buffer must be listed only
            // once or it would be deleted again.
            deleteBuffer(buffer);
        }
    }
    render.releaseList.setLength(kept);
}

void writeBackPlayback(const RenderContextParameters& render,
                       SharedContextParameters& shared) noexcept {
    // Uses the render count, because sources added to the shared copy since the merge have no
    // render twin yet.
    const std::uint32_t count = render.sources.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        render.sources[i].writeBackTo(shared.sources[i]);
    }
}

// Send counts are left as they are, unlike in appendRendererState; the next merge sizes them to
// each source.
void initialiseRendererStates(RenderContextParameters& render, vell3::src::Approach approach,
                              const vell3::src::SincTable* table) {
    for (SourceRendererState& state : render.rendererStates) {
        state.resetFilters();
        state.setUpResampler(approach, table);
    }
}

}  // namespace quorl
