#pragma once
// The running reverb of one slot, for both EFX reverbs: the reverb core on
// the slot's first-order input (ACN W, Y, Z, X), adding a first-order result
// into channels 0-3 of the spherical-harmonic bus. Each block takes the
// core's speedOfSound and metresPerUnit from the process context. Render
// thread only.

#include "quorl/effect_processor.h"
#include "vell3core/fx/eax_reverb.h"

namespace quorl::fx {

class ReverbState final : public EffectProcessorState, public vell3::fx::EAXReverb {
public:
    // A core for `type` (effect_type::reverb or eaxReverb) built with the
    // context's listener basis (which must outlive the state), block length,
    // the settings' EffectsQuality and sample rate. A context without
    // settings or listener basis throws slib::IntegrityFailureException;
    // allocation failure throws slib::OutOfMemoryException.
    ReverbState(std::int32_t type, const EffectCreationContext& context);

    // Processes the core's whole block length; `frames` is not consulted.
    void process(const EffectProcessContext& context) noexcept override;
};

}  // namespace quorl::fx
