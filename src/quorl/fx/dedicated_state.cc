#include "quorl/fx/dedicated_state.h"

#include "math/block_ops.h"
#include "quorl/fx/dedicated_parameters.h"

namespace quorl::fx {

void DedicatedState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const DedicatedParameters&>(*context.parameters);
    const float g = p.gain * context.slotGain;
    const auto groups = static_cast<std::uint32_t>(context.groups);
    if (context.sse)
        hcml::scaledAddTuplesSSE(groups, context.output[0], context.input[0], g);
    else
        hcml::scaledAddTuples(groups, context.output[0], context.input[0], g);
}

}  // namespace quorl::fx
