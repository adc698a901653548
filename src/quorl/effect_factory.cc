/*
 * Turns AL effect type numbers into parameter objects and swaps such an object into an effect's
 * pointer. The swap compares types first, then handles release, then asks the support check, and
 * builds only after that, so the builder's null answer for a refused type is never stored. The
 * support list and the builder's switch must therefore name the same types, apart from 0, which
 * the list accepts and the builder answers with null.
 */
#include "quorl/effect_factory.h"

#include "quorl/fx/compressor_parameters.h"
#include "quorl/fx/dedicated_parameters.h"
#include "quorl/fx/distortion_parameters.h"
#include "quorl/fx/echo_parameters.h"
#include "quorl/fx/equalizer_parameters.h"
#include "quorl/fx/modulated_delay_parameters.h"
#include "quorl/fx/reverb_parameters.h"
#include "quorl/fx/ring_modulator_parameters.h"

namespace quorl {

bool isSupportedEffectType(std::int32_t type) noexcept {
    switch (type) {
    case effect_type::null:
    case effect_type::reverb:
    case effect_type::chorus:
    case effect_type::distortion:
    case effect_type::echo:
    case effect_type::flanger:
    case effect_type::ringModulator:
    case effect_type::compressor:
    case effect_type::equalizer:
    case effect_type::eaxReverb:
    case effect_type::dedicatedLowFrequency:
    case effect_type::dedicatedDialogue:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<EffectProcessorParameters> makeEffectParameters(std::int32_t type) {
    switch (type) {
    case effect_type::reverb:
        return makeEffectObject<fx::BasicReverbParameters>();
    case effect_type::eaxReverb:
        return makeEffectObject<fx::EAXReverbParameters>();
    case effect_type::chorus:
        return makeEffectObject<fx::ChorusParameters>();
    case effect_type::distortion:
        return makeEffectObject<fx::DistortionParameters>();
    case effect_type::echo:
        return makeEffectObject<fx::EchoParameters>();
    case effect_type::flanger:
        return makeEffectObject<fx::FlangerParameters>();
    case effect_type::ringModulator:
        return makeEffectObject<fx::RingModulatorParameters>();
    case effect_type::compressor:
        return makeEffectObject<fx::CompressorParameters>();
    case effect_type::equalizer:
        return makeEffectObject<fx::EqualizerParameters>();
    case effect_type::dedicatedLowFrequency:
    // One class serves both 0x9000 and 0x9001, so the type is passed to its constructor.
    case effect_type::dedicatedDialogue:
        return makeEffectObject<fx::DedicatedParameters>(type);
    default:
        return nullptr;
    }
}

bool createEffectParameters(EffectParametersPtr& parameters, std::int32_t type) {
    // An empty pointer counts as type 0, so asking for 0 on it ends at the next test.
    const std::int32_t current = parameters ? parameters->type : effect_type::null;
    if (current == type)
        return true;
    if (type == effect_type::null) {
        parameters.reset();
        return true;
    }
    // Refusal comes before any allocation: type 6 on an echo object answers false and the echo
    // keeps its values.
    if (!isSupportedEffectType(type))
        return false;
    std::unique_ptr<EffectProcessorParameters> made = makeEffectParameters(type);
    // SmartPtr's constructor deletes the object itself when its counter
    // cannot be allocated.
    EffectParametersPtr replacement(made.release());
    // The object and its counter both exist by now, so running out of memory for either leaves the
    // old object in place.
    parameters = replacement;
    return true;
}

bool createEffectParameters(EffectParameters& effect, std::int32_t type) {
    return createEffectParameters(effect.parameters, type);
}

}  // namespace quorl
