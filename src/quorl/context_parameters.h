#pragma once
// The three copies of a context's scene.
//
// - SharedContextParameters: written by API calls under the parameter-block
//   mutex; merged into the render copy once per block.
// - ContextParameters (the deferred copy): written by API calls instead of
//   the shared copy while the context is suspended (API mutex only); folded
//   back by the last process call.
// - RenderContextParameters: the render thread's own copy, with one
//   SourceRendererState per source.
//
// Names: in every vector an object's name is its index + 1. Records are never
// removed: a deleted object keeps its place with its deleted flag and a later
// creation reuses the lowest one. Vectors only grow, so an index means the
// same object in all three copies.

#include <cstdint>

#include "math/generic_vector.h"
#include "quorl/aux_slot_parameters.h"
#include "quorl/buffer_pool.h"
#include "quorl/source.h"
#include "quorl/source_renderer_state.h"
#include "slib/with_dirty_tag.h"
#include "vell3core/gf/filter_parameters.h"

namespace quorl {

// The listener group: fourteen floats, always copied as one.
struct ListenerParameters {
    float gain = 1.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, -1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float metresPerUnit = 1.0f;
};

// The five global scalars.
struct GlobalParameters {
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    // speedOfSound x dopplerVelocity / dopplerFactor, 0 below 1e-10.
    float dopplerClampSpeed = 343.3f;
    std::int32_t distanceModel = 0xD002;  // AL_INVERSE_DISTANCE_CLAMPED

    // Recomputes dopplerClampSpeed from the other three.
    void updateClampSpeed() noexcept;
};

using TaggedAuxSlot = slib::WithDirtyTag<AuxSlotParameters>;

// The deferred copy, and the first part of the shared copy.
class ContextParameters {
public:
    ContextParameters() = default;
    ContextParameters(const ContextParameters&) = delete;
    ContextParameters& operator=(const ContextParameters&) = delete;
    virtual ~ContextParameters() = default;

    // alGenSources: the first deleted record reset to the defaults, else a new
    // record with them; returns the name. Throws slib::OutOfMemoryException.
    std::uint32_t createSource();
    // alGenAuxiliaryEffectSlots: the same on the slots; a new or reused slot
    // has no effect, gain 1, auxiliarySendAuto, not deleted, dirty.
    std::uint32_t createAuxSlot();
    // Whether a live slot other than `slotName` holds a reverb of either kind.
    bool otherSlotHasReverb(std::uint32_t slotName) const noexcept;

    bool isValidSourceName(std::uint32_t name) const noexcept {
        return name >= 1 && name <= sources.getLength() && !sources[name - 1].deleted;
    }
    bool isValidAuxSlotName(std::uint32_t name) const noexcept {
        return name >= 1 && name <= auxSlots.getLength() && !auxSlots[name - 1].value.deleted;
    }
    // The record of a valid name (see isValidSourceName).
    Source& sourceOf(std::uint32_t name) noexcept { return sources[name - 1]; }

    GlobalParameters globals;
    ListenerParameters listener;
    hcml::GenericVector<Source> sources;
    hcml::GenericVector<TaggedAuxSlot> auxSlots;
    ReleaseList releaseList;  // buffers to free after the next merge
};

// An EFX effect object of the API.
struct EffectParameters {
    EffectParametersPtr parameters;  // null: AL_EFFECT_NULL
    bool deleted = false;
};

// The shared copy: the deferred copy's fields, then the effect and filter
// objects, which only this copy has.
class SharedContextParameters : public ContextParameters {
public:
    // alGenEffects: the first deleted effect reused, else one appended; no
    // parameter object, not deleted. Throws slib::OutOfMemoryException.
    std::uint32_t createEffect();
    // alGenFilters: the first deleted filter reused, else one appended; type
    // 0, gains 1, not deleted. Throws slib::OutOfMemoryException.
    std::uint32_t createFilter();

    bool isValidEffectName(std::uint32_t name) const noexcept {
        return name >= 1 && name <= effects.getLength() && !effects[name - 1].deleted;
    }
    bool isValidFilterName(std::uint32_t name) const noexcept {
        return name >= 1 && name <= filters.getLength() && !filters[name - 1].deleted;
    }

    hcml::GenericVector<EffectParameters> effects;
    hcml::GenericVector<vell3::gf::FilterParametersWithDeletedFlag> filters;
};

// The render thread's copy.
class RenderContextParameters {
public:
    RenderContextParameters() = default;
    RenderContextParameters(const RenderContextParameters&) = delete;
    RenderContextParameters& operator=(const RenderContextParameters&) = delete;

    GlobalParameters globals;
    ListenerParameters listener;
    hcml::GenericVector<Source> sources;
    hcml::GenericVector<AuxSlotParameters> auxSlots;
    ReleaseList releaseList;  // buffers to free once no render source names them
    hcml::GenericVector<SourceRendererState> rendererStates;  // one per source
};

}  // namespace quorl
