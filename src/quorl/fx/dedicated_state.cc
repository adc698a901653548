#include "quorl/fx/dedicated_state.h"

#include <algorithm>

#include "math/block_ops.h"
#include "quorl/fx/dedicated_parameters.h"
#include "quorl/spatialisation.h"

namespace quorl::fx {

void DedicatedState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const DedicatedParameters&>(*context.parameters);
    // Any finite gain (either sign) is accepted; like every other path its
    // size stops at the renderer's gain ceiling.
    const float g = std::clamp(p.gain, -kGainCeiling, kGainCeiling) * context.slotGain;
    const auto groups = static_cast<std::uint32_t>(context.groups);
    if (context.sse)
        hcml::scaledAddTuplesSSE(groups, context.output[0], context.input[0], g);
    else
        hcml::scaledAddTuples(groups, context.output[0], context.input[0], g);
}

}  // namespace quorl::fx
