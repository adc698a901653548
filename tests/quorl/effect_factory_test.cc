/*
 * Drives createEffectParameters, which changes the effect held by a shared pointer in place and
 * returns whether it accepted the type. The tests pass one pointer through accepted, refused,
 * repeated and null types, then compare its address, values and owner count. Accepting the null
 * type leaves the pointer empty, so a true result alone does not promise an object. The last test
 * goes on from parameters to a state, to see the output bus and input format that a dedicated type
 * selects.
 */
#include "quorl/effect_factory.h"

#include <gtest/gtest.h>

#include "quorl/effect_processor.h"

namespace {

using quorl::EffectParametersPtr;
namespace type = quorl::effect_type;

TEST(EffectFactory, AcceptsTheSupportedTypesWithTheirDefaults) {
    for (std::int32_t t : {type::reverb, type::chorus, type::distortion, type::echo, type::flanger,
                           type::ringModulator, type::compressor, type::equalizer, type::eaxReverb,
                           type::dedicatedLowFrequency, type::dedicatedDialogue}) {
        // A fresh pointer per type, so an object left by the previous type cannot satisfy the
        // checks.
        EffectParametersPtr p;
        EXPECT_TRUE(quorl::createEffectParameters(p, t)) << t;
        ASSERT_TRUE(p) << t;
        EXPECT_EQ(p->type, t);
    }
}

TEST(EffectFactory, RefusesUnsupportedTypesAndKeepsTheEffect) {
    EffectParametersPtr p;
    ASSERT_TRUE(quorl::createEffectParameters(p, type::echo));
    // The raw address does not own anything; p keeps the object alive, so an equal address later
    // means it was not replaced.
    quorl::EffectProcessorParameters* before = p.get();
    for (std::int32_t t : {type::frequencyShifter, type::vocalMorpher, type::pitchShifter,
                           type::autowah, 13, -1, 0x8001, 0x9002}) {
        EXPECT_FALSE(quorl::createEffectParameters(p, t)) << t;
        EXPECT_EQ(p.get(), before) << t;
        EXPECT_FALSE(quorl::isSupportedEffectType(t)) << t;
        EXPECT_EQ(quorl::makeEffectParameters(t), nullptr) << t;
    }
    EffectParametersPtr empty;
    EXPECT_FALSE(quorl::createEffectParameters(empty, type::pitchShifter));
    EXPECT_FALSE(empty);
}

TEST(EffectFactory, SameTypeKeepsValuesAndNullAndBackRestoresDefaults) {
    EffectParametersPtr p;
    ASSERT_TRUE(quorl::createEffectParameters(p, type::echo));
    // 0.2 differs from the default 0.1 expected at the end, so an unwanted reset would show.
    ASSERT_EQ(p->setFloat(1, 0.2f), 0);
    quorl::EffectProcessorParameters* object = p.get();
    EXPECT_TRUE(quorl::createEffectParameters(p, type::echo));
    EXPECT_EQ(p.get(), object);
    float delay = 0;
    ASSERT_TRUE(p->getFloat(1, &delay));
    EXPECT_FLOAT_EQ(delay, 0.2f);

    EXPECT_TRUE(quorl::createEffectParameters(p, type::null));
    EXPECT_FALSE(p);
    EXPECT_TRUE(quorl::createEffectParameters(p, type::null));  // no object, type 0: unchanged
    EXPECT_FALSE(p);
    EXPECT_TRUE(quorl::createEffectParameters(p, type::echo));
    ASSERT_TRUE(p->getFloat(1, &delay));
    EXPECT_FLOAT_EQ(delay, 0.1f);
}

TEST(EffectFactory, ANewTypeLeavesOtherOwnersTheirOldObject) {
    EffectParametersPtr effect;
    ASSERT_TRUE(quorl::createEffectParameters(effect, type::echo));
    EffectParametersPtr otherOwner = effect;
    ASSERT_TRUE(quorl::createEffectParameters(effect, type::chorus));
    EXPECT_EQ(effect->type, type::chorus);
    EXPECT_EQ(otherOwner->type, type::echo);
    // Two owners before the change, one after: effect let go of the echo object instead of
    // rewriting it.
    EXPECT_EQ(otherOwner.useCount(), 1);
}

TEST(EffectFactory, DedicatedTypesChooseTheirBus) {
    const quorl::EffectCreationContext context{};
    for (auto [t, kind] : {std::pair{type::dedicatedLowFrequency, quorl::effect_output::lfe},
                           std::pair{type::dedicatedDialogue, quorl::effect_output::dialogue}}) {
        auto p = quorl::makeEffectParameters(t);
        auto state = p->createState(context);
        EXPECT_EQ(state->type, t);
        EXPECT_EQ(state->outputKind, kind);
        EXPECT_EQ(state->inputFormat, quorl::effect_input::mono);
    }
}

}  // namespace
