// The exported EFX functions: the context check before every argument
// check, error recording, the probe by which an application lists the
// supported effects and filters, and the one-reverb rule through the exports.

#include <gtest/gtest.h>

#include <functional>

#include "api_test_support.h"
#include "effect_support.h"

namespace {

using apitest::BareContextTest;

// A plain TEST, so no fixture installs a context. The settings root and the cleared error cells
// keep earlier tests from influencing the result.
TEST(EfxEntryPointsWithoutContext, EveryCallRecordsInvalidOperation) {
    qvtest::ScopedSettingsRoot root;
    apitest::clearErrors();
    // No object was ever generated under this name; with a context, most of these calls would fail
    // for that reason instead.
    ALuint name = 1;
    ALint i = 7;
    ALfloat f = 7.0f;
    // Several entries also carry bad arguments: a count of -1, null pointers, a gain of -1. If an
    // argument were checked or a pointer read before the context, the loop would see another error
    // or a crash.
    const std::function<void()> calls[] = {
        [&] { alGenEffects(1, &name); },
        [&] { alGenEffects(-1, nullptr); },
        [&] { alDeleteEffects(1, &name); },
        [&] { alEffecti(name, AL_EFFECT_TYPE, AL_EFFECT_REVERB); },
        [&] { alEffectiv(name, AL_EFFECT_TYPE, nullptr); },
        [&] { alEffectf(name, AL_REVERB_GAIN, -1.0f); },
        [&] { alEffectfv(name, AL_REVERB_GAIN, &f); },
        [&] { alGetEffecti(name, AL_EFFECT_TYPE, &i); },
        [&] { alGetEffectiv(name, AL_EFFECT_TYPE, &i); },
        [&] { alGetEffectf(name, AL_REVERB_GAIN, &f); },
        [&] { alGetEffectfv(name, AL_REVERB_GAIN, nullptr); },
        [&] { alGenFilters(1, &name); },
        [&] { alDeleteFilters(1, &name); },
        [&] { alFilteri(name, AL_FILTER_TYPE, AL_FILTER_LOWPASS); },
        [&] { alFilteriv(name, AL_FILTER_TYPE, &i); },
        [&] { alFilterf(name, AL_LOWPASS_GAIN, 0.5f); },
        [&] { alFilterfv(name, AL_LOWPASS_GAIN, &f); },
        [&] { alGetFilteri(name, AL_FILTER_TYPE, &i); },
        [&] { alGetFilteriv(name, AL_FILTER_TYPE, &i); },
        [&] { alGetFilterf(name, AL_LOWPASS_GAIN, &f); },
        [&] { alGetFilterfv(name, AL_LOWPASS_GAIN, &f); },
        [&] { alGenAuxiliaryEffectSlots(1, &name); },
        [&] { alDeleteAuxiliaryEffectSlots(1, &name); },
        [&] { alAuxiliaryEffectSloti(name, AL_EFFECTSLOT_EFFECT, 0); },
        [&] { alAuxiliaryEffectSlotiv(name, AL_EFFECTSLOT_EFFECT, &i); },
        [&] { alAuxiliaryEffectSlotf(name, AL_EFFECTSLOT_GAIN, 2.0f); },
        [&] { alAuxiliaryEffectSlotfv(name, AL_EFFECTSLOT_GAIN, &f); },
        [&] { alGetAuxiliaryEffectSloti(name, AL_EFFECTSLOT_EFFECT, &i); },
        [&] { alGetAuxiliaryEffectSlotiv(name, AL_EFFECTSLOT_EFFECT, &i); },
        [&] { alGetAuxiliaryEffectSlotf(name, AL_EFFECTSLOT_GAIN, &f); },
        [&] { alGetAuxiliaryEffectSlotfv(name, AL_EFFECTSLOT_GAIN, &f); },
    };
    for (const auto& call : calls) {
        call();
        // Reading the error also clears it, so each call has to record its own; one that recorded
        // nothing would show AL_NO_ERROR here.
        EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    }
    EXPECT_EQ(i, 7);  // queries wrote nothing
    EXPECT_EQ(f, 7.0f);
    // These three return a value, so they are checked outside the table: AL_FALSE alone is not
    // enough, the error must be recorded too.
    EXPECT_EQ(alIsEffect(1), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(alIsFilter(1), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(alIsAuxiliaryEffectSlot(1), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
}

// The fixture's current context lets calls get past the context check, so the errors below come
// from arguments and object state.
class EfxEntryPoints : public BareContextTest {};

// How an application finds out which effects and filters the driver offers:
// it looks the EFX functions up by name, gives a scratch object each type
// and looks at the error.
TEST_F(EfxEntryPoints, SupportedEffectsAndFiltersByProbing) {
    using GenObjects = void (*)(ALsizei, ALuint*);
    using SetInteger = void (*)(ALuint, ALenum, ALint);
    const auto genEffects = reinterpret_cast<GenObjects>(alGetProcAddress("alGenEffects"));
    const auto setEffect = reinterpret_cast<SetInteger>(alGetProcAddress("alEffecti"));
    // Equal addresses show that the lookup yields the linked exports themselves, so direct calls
    // below test the same functions.
    ASSERT_EQ(genEffects, &alGenEffects);
    ASSERT_EQ(setEffect, &alEffecti);
    ASSERT_EQ(reinterpret_cast<SetInteger>(alGetProcAddress("alFilteri")), &alFilteri);
    ASSERT_EQ(reinterpret_cast<SetInteger>(alGetProcAddress("alAuxiliaryEffectSloti")),
              &alAuxiliaryEffectSloti);
    ALuint effect = 0;
    genEffects(1, &effect);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    // One effect object is retyped again and again, so a refused type must not keep the next one
    // from being accepted.
    for (const apitest::EffectSupport& p : apitest::kEffectSupport) {
        SCOPED_TRACE(p.type);
        setEffect(effect, AL_EFFECT_TYPE, p.type);
        EXPECT_EQ(alGetError(), p.supported ? AL_NO_ERROR : AL_INVALID_VALUE);
    }
    alDeleteEffects(1, &effect);

    ALuint filter = 0;
    alGenFilters(1, &filter);
    // The first check in this loop would also report an error left by deleting the effect or
    // generating the filter.
    for (ALint type : {AL_FILTER_LOWPASS, AL_FILTER_HIGHPASS, AL_FILTER_BANDPASS}) {
        alFilteri(filter, AL_FILTER_TYPE, type);
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << type;
    }
    // 4 is none of the three types accepted above, so it must be refused.
    alFilteri(filter, AL_FILTER_TYPE, 4);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDeleteFilters(1, &filter);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// The error cell keeps the first error until it is read; later ones are dropped, not queued.
TEST_F(EfxEntryPoints, FirstErrorWinsAndQueries) {
    ALuint filter = 0;
    alGenFilters(1, &filter);
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    alFilterf(filter, AL_LOWPASS_GAINHF, 1.5f);      // AL_INVALID_VALUE
    // Only one filter exists in this fresh context, so the next name is unknown.
    alFilterf(filter + 1, AL_LOWPASS_GAINHF, 0.5f);  // AL_INVALID_NAME
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alIsFilter(filter), AL_TRUE);
    EXPECT_EQ(alIsFilter(filter + 1), AL_FALSE);
    ALfloat gainHF = -1.0f;
    alGetFilterf(filter, AL_LOWPASS_GAINHF, &gainHF);
    // The refused 1.5 left the default of 1.0 in place, and the starting -1 shows that the query
    // really wrote.
    EXPECT_EQ(gainHF, 1.0f);
    alFilterfv(filter, AL_LOWPASS_GAINHF, &gainHF);
    // This also covers the calls since the last read: asking alIsFilter about an unknown name is
    // no error.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alDeleteFilters(1, &filter);
}

// Both passes run on the same context, so the stored setting has to take effect without creating a
// new one.
TEST_F(EfxEntryPoints, OnlyOneReverbThroughTheExports) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        vell3::Configuration config;
        config.setDefaults();
        config.Engine.OnlyOneReverb = on;
        ASSERT_TRUE(quorl::storeConfiguration(config));
        ALuint effect = 0;
        ALuint slots[2] = {0, 0};
        alGenEffects(1, &effect);
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alGenAuxiliaryEffectSlots(2, slots);
        EXPECT_EQ(alIsAuxiliaryEffectSlot(slots[1]), AL_TRUE);
        alAuxiliaryEffectSloti(slots[0], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
        // The same effect goes into a second slot, so what counts is slots holding a reverb, not
        // effect objects.
        alAuxiliaryEffectSloti(slots[1], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        EXPECT_EQ(alGetError(), on ? AL_INVALID_OPERATION : AL_NO_ERROR);
        ALint type = -1;
        // The setter takes an effect's name, but this query gives back its type. After a refusal
        // the slot still holds AL_EFFECT_NULL.
        alGetAuxiliaryEffectSloti(slots[1], AL_EFFECTSLOT_EFFECT, &type);
        EXPECT_EQ(type, on ? AL_EFFECT_NULL : AL_EFFECT_EAXREVERB);
        alDeleteAuxiliaryEffectSlots(2, slots);
        alDeleteEffects(1, &effect);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
}

}  // namespace
