// Effect objects and auxiliary slots in a parameter copy: types given by the
// factory, slots that own their effect's values, and the one-reverb rule.

#include <gtest/gtest.h>

#include "quorl/aux_slot_parameters.h"
#include "quorl/context_parameters.h"
#include "quorl/effect_factory.h"

namespace {

namespace type = quorl::effect_type;

TEST(EffectSlots, AttachingGivesTheSlotItsOwnValues) {
    quorl::SharedContextParameters shared;
    const std::uint32_t effectName = shared.createEffect();
    quorl::EffectParameters& effect = shared.effects[effectName - 1];
    ASSERT_TRUE(quorl::createEffectParameters(effect, type::echo));
    ASSERT_EQ(effect.parameters->setFloat(1, 0.2f), 0);

    const std::uint32_t slotName = shared.createAuxSlot();
    quorl::AuxSlotParameters& slot = shared.auxSlots[slotName - 1].value;
    EXPECT_TRUE(slot.effect.isNull());
    quorl::assignEffectParameters(slot.effect, effect.parameters);
    ASSERT_FALSE(slot.effect.isNull());
    EXPECT_NE(slot.effect.get(), effect.parameters.get());
    float delay = 0;
    ASSERT_TRUE(slot.effect->getFloat(1, &delay));
    EXPECT_FLOAT_EQ(delay, 0.2f);

    // A later change to the effect reaches the slot only when attached again,
    // and then into the slot's own object (same type: values copied).
    ASSERT_EQ(effect.parameters->setFloat(1, 0.05f), 0);
    ASSERT_TRUE(slot.effect->getFloat(1, &delay));
    EXPECT_FLOAT_EQ(delay, 0.2f);
    quorl::EffectProcessorParameters* own = slot.effect.get();
    quorl::assignEffectParameters(slot.effect, effect.parameters);
    EXPECT_EQ(slot.effect.get(), own);
    ASSERT_TRUE(slot.effect->getFloat(1, &delay));
    EXPECT_FLOAT_EQ(delay, 0.05f);

    // Another type replaces the slot's object with a clone.
    ASSERT_TRUE(quorl::createEffectParameters(effect, type::chorus));
    quorl::assignEffectParameters(slot.effect, effect.parameters);
    EXPECT_EQ(slot.effect->type, type::chorus);
    EXPECT_NE(slot.effect.get(), effect.parameters.get());
}

TEST(EffectSlots, OnlyOneSlotHoldsAReverbWhenTheRuleAsksIt) {
    quorl::SharedContextParameters shared;
    quorl::EffectParametersPtr eax;
    quorl::EffectParametersPtr basic;
    ASSERT_TRUE(quorl::createEffectParameters(eax, type::eaxReverb));
    ASSERT_TRUE(quorl::createEffectParameters(basic, type::reverb));
    const std::uint32_t slot1 = shared.createAuxSlot();
    const std::uint32_t slot2 = shared.createAuxSlot();
    EXPECT_FALSE(shared.otherSlotHasReverb(slot2));
    quorl::assignEffectParameters(shared.auxSlots[slot1 - 1].value.effect, eax);
    // A reverb for slot 2 would be a second one; slot 1 may take one again.
    EXPECT_TRUE(shared.otherSlotHasReverb(slot2));
    EXPECT_FALSE(shared.otherSlotHasReverb(slot1));
    // Any non-reverb effect in slot 1 lifts the rule.
    quorl::EffectParametersPtr echo;
    ASSERT_TRUE(quorl::createEffectParameters(echo, type::echo));
    quorl::assignEffectParameters(shared.auxSlots[slot1 - 1].value.effect, echo);
    EXPECT_FALSE(shared.otherSlotHasReverb(slot2));
    // The standard reverb counts as well.
    quorl::assignEffectParameters(shared.auxSlots[slot1 - 1].value.effect, basic);
    EXPECT_TRUE(shared.otherSlotHasReverb(slot2));
}

TEST(EffectSlots, AnEffectObjectTakesAndRefusesTypes) {
    quorl::SharedContextParameters shared;
    quorl::EffectParameters& effect = shared.effects[shared.createEffect() - 1];
    EXPECT_TRUE(quorl::createEffectParameters(effect, type::null));
    EXPECT_TRUE(effect.parameters.isNull());
    EXPECT_TRUE(quorl::createEffectParameters(effect, type::flanger));
    EXPECT_FALSE(quorl::createEffectParameters(effect, type::pitchShifter));
    EXPECT_EQ(effect.parameters->type, type::flanger);
}

}  // namespace
