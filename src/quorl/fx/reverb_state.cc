#include "quorl/fx/reverb_state.h"

#include "quorl/fx/reverb_parameters.h"

namespace quorl::fx {

namespace {

// The renderer always supplies these; each is checked where it is read,
// since the order in which the core's arguments are evaluated is open.
const vell3::ListenerBasis& basisOf(const EffectCreationContext& context) {
    if (!context.listenerBasis)
        SLIB_UNREACHABLE();
    return *context.listenerBasis;
}

bool highQualityOf(const EffectCreationContext& context) {
    if (!context.settings)
        SLIB_UNREACHABLE();
    return context.settings->EffectsQuality;
}

std::uint32_t blockLengthOf(const EffectCreationContext& context) {
    if (context.blockLength <= 0)
        SLIB_UNREACHABLE();
    return static_cast<std::uint32_t>(context.blockLength);
}

}  // namespace

ReverbState::ReverbState(std::int32_t type, const EffectCreationContext& context)
    : EffectProcessorState(type, effect_input::firstOrder, effect_output::soundField),
      vell3::fx::EAXReverb(basisOf(context), blockLengthOf(context), highQualityOf(context),
                           static_cast<float>(context.sampleRate)) {}

void ReverbState::process(const EffectProcessContext& context) noexcept {
    const auto& p = static_cast<const ReverbParameters&>(*context.parameters);
    speedOfSound = context.speedOfSound;
    metresPerUnit = context.metresPerUnit;
    EAXReverb::process(p.record, context.input, context.output, context.slotGain);
}

}  // namespace quorl::fx
