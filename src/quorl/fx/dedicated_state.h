#pragma once
// The running dedicated effect of one slot: mono input, adds
// x * gain * slot gain into the LFE or dialogue bus. Input and output are
// whole four-frame groups (128-byte aligned bus channels); the SSE form runs
// when the process arguments say SSE is there. Render thread only.

#include "quorl/effect_processor.h"

namespace quorl::fx {

class DedicatedState final : public EffectProcessorState {
public:
    DedicatedState(std::int32_t type, std::int32_t outputKind) noexcept
        : EffectProcessorState(type, effect_input::mono, outputKind) {}

    void process(const EffectProcessContext& context) noexcept override;
};

}  // namespace quorl::fx
