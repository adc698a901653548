// Effect objects, filter objects and auxiliary slots on a context: each
// parameter form with its ranges and errors, the filter gains by type, slot
// attachment with the one-reverb rule on and off, and suspension.

#include "app/quorldll/efx_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "effect_support.h"
#include "quorl/al_values.h"
#include "support/temp_dir.h"
#include "vell3core/config/config_store.h"

namespace {

using namespace quorl;

// NaN compares false with every number, so a range check written as "below the minimum or above
// the maximum" would let it through. The tables below use it to hold the setters to refusing it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each test gets its own context, so object names start from 1 again and the arrays in
// context.shared begin empty. The helpers check with EXPECT, since ASSERT cannot be used in a
// function that returns a value. After a failure they still return a name, and later checks in the
// same test may then fail as a consequence.
class EfxInterfaceTest : public ::testing::Test {
protected:
    // The configuration state lives outside the fixture, so a setting stored by one test would
    // otherwise carry over into the next. Resetting on both sides also protects against state left
    // by tests of other suites in the same process.
    void SetUp() override { resetConfigurationStateForTests(); }
    void TearDown() override { resetConfigurationStateForTests(); }

    // Starts from the defaults so that the stored configuration differs in this one option only,
    // then reads it back through the query. A failing ASSERT here leaves only this helper; the
    // calling test goes on.
    void useOnlyOneReverb(bool on) {
        vell3::Configuration config;
        config.setDefaults();
        config.Engine.OnlyOneReverb = on;
        ASSERT_TRUE(storeConfiguration(config));
        ASSERT_EQ(isOnlyOneReverb(), on);
    }
    // A generated effect has the null type, so the wanted type is set in a second call. Passing
    // AL_EFFECT_NULL is valid too and leaves the effect null.
    std::uint32_t newEffect(std::int32_t type) {
        std::uint32_t name = 0;
        EXPECT_EQ(genEffects(context, 1, &name), AL_NO_ERROR);
        EXPECT_EQ(effectInt(context, name, AL_EFFECT_TYPE, type), AL_NO_ERROR);
        return name;
    }
    std::uint32_t newFilter(std::int32_t type) {
        std::uint32_t name = 0;
        EXPECT_EQ(genFilters(context, 1, &name), AL_NO_ERROR);
        EXPECT_EQ(filterInt(context, name, AL_FILTER_TYPE, type), AL_NO_ERROR);
        return name;
    }
    std::uint32_t newSlot() {
        std::uint32_t name = 0;
        EXPECT_EQ(genAuxSlots(context, 1, &name), AL_NO_ERROR);
        return name;
    }
    // The getter answers with the type of the effect held by the slot, not with the name that was
    // attached. While the context is suspended it sees the deferred value, which SuspendedContext
    // relies on.
    std::int32_t slotEffectType(std::uint32_t slot) {
        std::int32_t type = -1;
        EXPECT_EQ(getAuxSlotInt(context, slot, AL_EFFECTSLOT_EFFECT, &type), AL_NO_ERROR);
        return type;
    }

    // Declared before the context, so it is in place when the context is built and goes away only
    // after the context is destroyed.
    qvtest::ScopedSettingsRoot settings;
    Context context{1};
};

// ---- Effects.

TEST_F(EfxInterfaceTest, NewEffectIsNull) {
    std::uint32_t e = 0;
    ASSERT_EQ(genEffects(context, 1, &e), AL_NO_ERROR);
    std::int32_t type = -1;
    ASSERT_EQ(getEffectInt(context, e, AL_EFFECT_TYPE, &type), AL_NO_ERROR);
    EXPECT_EQ(type, AL_EFFECT_NULL);
    float f = 0;
    std::int32_t i = 0;
    // A null effect knows no parameter except its type. Everything else is an unknown parameter
    // (AL_INVALID_ENUM) in setters and getters alike, even when the value would be in range for a
    // reverb.
    EXPECT_EQ(effectFloat(context, e, AL_REVERB_GAIN, 0.5f), AL_INVALID_ENUM);
    EXPECT_EQ(effectInt(context, e, AL_REVERB_DECAY_HFLIMIT, 1), AL_INVALID_ENUM);
    EXPECT_EQ(getEffectFloat(context, e, AL_REVERB_GAIN, &f), AL_INVALID_ENUM);
    EXPECT_EQ(getEffectInt(context, e, AL_REVERB_DECAY_HFLIMIT, &i), AL_INVALID_ENUM);
    EXPECT_EQ(getEffectFloatVector(context, e, AL_REVERB_GAIN, &f), AL_INVALID_ENUM);
}

TEST_F(EfxInterfaceTest, EffectTypes) {
    std::vector<apitest::EffectSupport> cases(std::begin(apitest::kEffectSupport),
                                              std::end(apitest::kEffectSupport));
    // The shared table is extended with the null type, which is accepted, and with two numbers
    // that are no effect type at all. An unsupported type and a number that is no type give the
    // same error.
    cases.insert(cases.end(), {{AL_EFFECT_NULL, true}, {13, false}, {-1, false}});
    const std::uint32_t e = newEffect(AL_EFFECT_ECHO);
    for (const apitest::EffectSupport& c : cases) {
        SCOPED_TRACE(c.type);
        // Every round starts from echo, so the type left after a refusal is known. For 13 the
        // setter returns AL_INVALID_VALUE and the getter must still say echo.
        ASSERT_EQ(effectInt(context, e, AL_EFFECT_TYPE, AL_EFFECT_ECHO), AL_NO_ERROR);
        EXPECT_EQ(effectInt(context, e, AL_EFFECT_TYPE, c.type),
                  c.supported ? AL_NO_ERROR : AL_INVALID_VALUE);
        std::int32_t type = -1;
        ASSERT_EQ(getEffectIntVector(context, e, AL_EFFECT_TYPE, &type), AL_NO_ERROR);
        EXPECT_EQ(type, c.supported ? c.type : AL_EFFECT_ECHO);  // refused: the old type stays
        // The vector form has to agree with the scalar one. The effect is put back to echo first,
        // so that both forms start from the same state.
        const std::int32_t asVector[1] = {c.type};
        ASSERT_EQ(effectInt(context, e, AL_EFFECT_TYPE, AL_EFFECT_ECHO), AL_NO_ERROR);
        EXPECT_EQ(effectIntVector(context, e, AL_EFFECT_TYPE, asVector),
                  c.supported ? AL_NO_ERROR : AL_INVALID_VALUE);
    }
}

TEST_F(EfxInterfaceTest, SettingTheSameTypeKeepsTheValues) {
    const std::uint32_t e = newEffect(AL_EFFECT_ECHO);
    ASSERT_EQ(effectFloat(context, e, AL_ECHO_DELAY, 0.15f), AL_NO_ERROR);
    // Assigning the type the effect already has must not rebuild its parameters, so the delay of
    // 0.15 survives. Filters behave the other way round, as FilterTypes shows.
    ASSERT_EQ(effectInt(context, e, AL_EFFECT_TYPE, AL_EFFECT_ECHO), AL_NO_ERROR);
    float delay = 0;
    ASSERT_EQ(getEffectFloat(context, e, AL_ECHO_DELAY, &delay), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(delay, 0.15f);
    // Another type starts from its defaults.
    ASSERT_EQ(effectInt(context, e, AL_EFFECT_TYPE, AL_EFFECT_CHORUS), AL_NO_ERROR);
    // Going to chorus and back does not bring the old echo values with it: the delay reads 0.1,
    // the default, and no longer 0.15.
    ASSERT_EQ(effectInt(context, e, AL_EFFECT_TYPE, AL_EFFECT_ECHO), AL_NO_ERROR);
    ASSERT_EQ(getEffectFloat(context, e, AL_ECHO_DELAY, &delay), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(delay, 0.1f);
}

// A parameter of each effect in range, out of range and unknown, through the
// float or integer setters, read back through the matching getter.
TEST_F(EfxInterfaceTest, EffectParameterTable) {
    struct Case {
        const char* what;
        std::int32_t type;
        // Chooses the integer or the float family of setters and getters. The value is stored as a
        // float in both cases, and the integers used here are small enough to convert exactly.
        bool asInt;
        std::int32_t param;
        float value;
        std::int32_t code;
    };
    // Limits themselves are accepted: an EAX decay of 20.0 passes and 20.5 fails, a ring frequency
    // of 8000 passes and 8001 fails. A parameter reached through the wrong number form is unknown
    // rather than out of range, so the compressor switch as a float gives AL_INVALID_ENUM even for
    // 1.0. The equalizer cutoff is an exception to a strict split, as it can also be set and read
    // as an integer.
    const Case cases[] = {
        {"reverb density", AL_EFFECT_REVERB, false, AL_REVERB_DENSITY, 0.5f, AL_NO_ERROR},
        {"reverb density 1.5", AL_EFFECT_REVERB, false, AL_REVERB_DENSITY, 1.5f, AL_INVALID_VALUE},
        {"reverb density nan", AL_EFFECT_REVERB, false, AL_REVERB_DENSITY, kNaN, AL_INVALID_VALUE},
        {"reverb decay", AL_EFFECT_REVERB, false, AL_REVERB_DECAY_TIME, 5.0f, AL_NO_ERROR},
        {"reverb decay 0.05", AL_EFFECT_REVERB, false, AL_REVERB_DECAY_TIME, 0.05f,
         AL_INVALID_VALUE},
        {"reverb hf limit", AL_EFFECT_REVERB, true, AL_REVERB_DECAY_HFLIMIT, 0, AL_NO_ERROR},
        {"reverb hf limit 2", AL_EFFECT_REVERB, true, AL_REVERB_DECAY_HFLIMIT, 2, AL_INVALID_VALUE},
        {"reverb unknown", AL_EFFECT_REVERB, false, 0x40, 0.5f, AL_INVALID_ENUM},
        {"eax decay 20", AL_EFFECT_EAXREVERB, false, AL_EAXREVERB_DECAY_TIME, 20.0f, AL_NO_ERROR},
        {"eax decay 20.5", AL_EFFECT_EAXREVERB, false, AL_EAXREVERB_DECAY_TIME, 20.5f,
         AL_INVALID_VALUE},
        {"eax gainLF", AL_EFFECT_EAXREVERB, false, AL_EAXREVERB_GAINLF, 0.3f, AL_NO_ERROR},
        {"chorus waveform", AL_EFFECT_CHORUS, true, AL_CHORUS_WAVEFORM, 0, AL_NO_ERROR},
        {"chorus waveform 2", AL_EFFECT_CHORUS, true, AL_CHORUS_WAVEFORM, 2, AL_INVALID_VALUE},
        {"chorus rate", AL_EFFECT_CHORUS, false, AL_CHORUS_RATE, 10.0f, AL_NO_ERROR},
        {"chorus rate 11", AL_EFFECT_CHORUS, false, AL_CHORUS_RATE, 11.0f, AL_INVALID_VALUE},
        {"chorus delay 0.02", AL_EFFECT_CHORUS, false, AL_CHORUS_DELAY, 0.02f, AL_INVALID_VALUE},
        {"flanger delay", AL_EFFECT_FLANGER, false, AL_FLANGER_DELAY, 0.004f, AL_NO_ERROR},
        {"flanger delay 0.005", AL_EFFECT_FLANGER, false, AL_FLANGER_DELAY, 0.005f,
         AL_INVALID_VALUE},
        {"distortion edge", AL_EFFECT_DISTORTION, false, AL_DISTORTION_EDGE, 0.5f, AL_NO_ERROR},
        {"distortion edge 1.5", AL_EFFECT_DISTORTION, false, AL_DISTORTION_EDGE, 1.5f,
         AL_INVALID_VALUE},
        {"echo delay", AL_EFFECT_ECHO, false, AL_ECHO_DELAY, 0.2f, AL_NO_ERROR},
        {"echo delay 0.3", AL_EFFECT_ECHO, false, AL_ECHO_DELAY, 0.3f, AL_INVALID_VALUE},
        {"echo spread", AL_EFFECT_ECHO, false, AL_ECHO_SPREAD, -1.0f, AL_NO_ERROR},
        {"ring frequency", AL_EFFECT_RING_MODULATOR, false, AL_RING_MODULATOR_FREQUENCY, 8000.0f,
         AL_NO_ERROR},
        {"ring frequency 8001", AL_EFFECT_RING_MODULATOR, false, AL_RING_MODULATOR_FREQUENCY,
         8001.0f, AL_INVALID_VALUE},
        {"ring waveform", AL_EFFECT_RING_MODULATOR, true, AL_RING_MODULATOR_WAVEFORM, 2,
         AL_NO_ERROR},
        {"ring waveform 3", AL_EFFECT_RING_MODULATOR, true, AL_RING_MODULATOR_WAVEFORM, 3,
         AL_INVALID_VALUE},
        {"compressor on", AL_EFFECT_COMPRESSOR, true, AL_COMPRESSOR_ONOFF, 0, AL_NO_ERROR},
        {"compressor 2", AL_EFFECT_COMPRESSOR, true, AL_COMPRESSOR_ONOFF, 2, AL_INVALID_VALUE},
        {"compressor as float", AL_EFFECT_COMPRESSOR, false, AL_COMPRESSOR_ONOFF, 1.0f,
         AL_INVALID_ENUM},
        {"equalizer low gain", AL_EFFECT_EQUALIZER, false, AL_EQUALIZER_LOW_GAIN, 7.9f,
         AL_NO_ERROR},
        {"equalizer low gain 8", AL_EFFECT_EQUALIZER, false, AL_EQUALIZER_LOW_GAIN, 8.0f,
         AL_INVALID_VALUE},
        {"equalizer cutoff as int", AL_EFFECT_EQUALIZER, true, AL_EQUALIZER_LOW_CUTOFF, 400,
         AL_NO_ERROR},
        {"dedicated gain", AL_EFFECT_DEDICATED_DIALOGUE, false, 1, 2.5f, AL_NO_ERROR},
        {"dedicated as int", AL_EFFECT_DEDICATED_DIALOGUE, true, 1, 2, AL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh effect per row keeps the rows independent: each starts from the defaults of its
        // type, and the order of the table does not matter.
        const std::uint32_t e = newEffect(c.type);
        std::int32_t code;
        if (c.asInt) {
            const auto value = static_cast<std::int32_t>(c.value);
            // The scalar call's code is kept and compared after the branch, while the vector call
            // is compared at once. Both must give the code of the row.
            code = effectInt(context, e, c.param, value);
            EXPECT_EQ(effectIntVector(context, e, c.param, &value), c.code);
        } else {
            code = effectFloat(context, e, c.param, c.value);
            EXPECT_EQ(effectFloatVector(context, e, c.param, &c.value), c.code);
        }
        EXPECT_EQ(code, c.code);
        // A refused row has no stored value of its own to read back, so the getters are checked
        // for accepted rows only.
        if (c.code != AL_NO_ERROR)
            continue;
        if (c.asInt) {
            // None of the accepted integer rows uses -1, so a getter that reports success without
            // writing would be noticed.
            std::int32_t i = -1;
            ASSERT_EQ(getEffectInt(context, e, c.param, &i), AL_NO_ERROR);
            EXPECT_EQ(i, static_cast<std::int32_t>(c.value));
            ASSERT_EQ(getEffectIntVector(context, e, c.param, &i), AL_NO_ERROR);
            EXPECT_EQ(i, static_cast<std::int32_t>(c.value));
        } else {
            float f = -1;
            ASSERT_EQ(getEffectFloat(context, e, c.param, &f), AL_NO_ERROR);
            EXPECT_FLOAT_EQ(f, c.value);
            ASSERT_EQ(getEffectFloatVector(context, e, c.param, &f), AL_NO_ERROR);
            EXPECT_FLOAT_EQ(f, c.value);
        }
    }
}

// Pins which error wins when several arguments are wrong: first the null pointer, then the object
// name, then the parameter and its value. Callers see only one code, so reordering the checks
// changes visible behaviour.
TEST_F(EfxInterfaceTest, EffectChecksInTheirOrder) {
    const std::uint32_t e = newEffect(AL_EFFECT_REVERB);
    float f;
    std::int32_t i;
    // Name 99 does not exist, yet the null pointer decides the result in all six calls.
    EXPECT_EQ(effectFloatVector(context, 99, 0x40, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(effectIntVector(context, 99, 0x40, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getEffectFloat(context, 99, 0x40, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getEffectInt(context, 99, AL_EFFECT_TYPE, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getEffectIntVector(context, 99, 0x40, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getEffectFloatVector(context, 99, 0x40, nullptr), AL_INVALID_VALUE);
    // With no pointer to complain about, the name comes next: 99 wins over the unknown parameter
    // 0x40 and the NaN. In the following call the name 0, which is never an object, wins over the
    // invalid type 99.
    EXPECT_EQ(effectFloat(context, 99, 0x40, kNaN), AL_INVALID_NAME);
    EXPECT_EQ(effectInt(context, 0, AL_EFFECT_TYPE, 99), AL_INVALID_NAME);
    EXPECT_EQ(getEffectInt(context, 99, AL_EFFECT_TYPE, &i), AL_INVALID_NAME);
    EXPECT_EQ(getEffectFloat(context, 99, AL_REVERB_GAIN, &f), AL_INVALID_NAME);
    // Only with an existing name does the parameter itself get judged.
    EXPECT_EQ(getEffectFloat(context, e, 0x40, &f), AL_INVALID_ENUM);
}

TEST_F(EfxInterfaceTest, GenerateAndDeleteEffects) {
    std::uint32_t names[2] = {0, 0};
    // A negative count is an error for effects and filters, while the slot functions ignore it
    // without one; see GenerateAndDeleteSlots.
    EXPECT_EQ(genEffects(context, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(genEffects(context, 1, nullptr), AL_INVALID_VALUE);
    ASSERT_EQ(genEffects(context, 2, names), AL_NO_ERROR);
    // Names are the array index plus one, and the two refused calls before used none up.
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[1], 2u);
    // The whole list is checked before anything is deleted. Name 7 is unknown, so the call fails
    // and effect 1, which comes before it in the list, must still exist.
    const std::uint32_t withUnknown[2] = {1, 7};
    EXPECT_EQ(deleteEffects(context, 2, withUnknown), AL_INVALID_VALUE);
    EXPECT_TRUE(isEffect(context, 1));
    EXPECT_EQ(deleteEffects(context, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(deleteEffects(context, 1, nullptr), AL_INVALID_VALUE);
    // Gives the effect parameters, so that the deletion has something to release and the reused
    // name could show a leftover type.
    ASSERT_EQ(effectInt(context, 1, AL_EFFECT_TYPE, AL_EFFECT_ECHO), AL_NO_ERROR);
    ASSERT_EQ(deleteEffects(context, 1, names), AL_NO_ERROR);
    EXPECT_FALSE(isEffect(context, 1));
    EXPECT_FALSE(isEffect(context, 0));
    // The entry stays in the array at index 0 with its parameters dropped, which keeps the index
    // of every other name unchanged.
    EXPECT_TRUE(context.shared.effects[0].parameters.isNull());
    std::uint32_t again = 0;
    // The lowest free entry is handed out again: name 1 returns although 2 is still in use. It has
    // to come back as a null effect and not as the echo it was before.
    ASSERT_EQ(genEffects(context, 1, &again), AL_NO_ERROR);
    EXPECT_EQ(again, 1u);
    std::int32_t type = -1;
    ASSERT_EQ(getEffectInt(context, again, AL_EFFECT_TYPE, &type), AL_NO_ERROR);
    EXPECT_EQ(type, AL_EFFECT_NULL);
}

// ---- Filters.

TEST_F(EfxInterfaceTest, FilterTypes) {
    // One filter serves the whole test, so each step starts from what the previous one left
    // behind.
    const std::uint32_t f = newFilter(AL_FILTER_LOWPASS);
    ASSERT_EQ(filterFloat(context, f, AL_LOWPASS_GAINHF, 0.3f), AL_NO_ERROR);
    // Setting the type again resets the gains.
    ASSERT_EQ(filterInt(context, f, AL_FILTER_TYPE, AL_FILTER_LOWPASS), AL_NO_ERROR);
    float gainHF = 0;
    ASSERT_EQ(getFilterFloat(context, f, AL_LOWPASS_GAINHF, &gainHF), AL_NO_ERROR);
    // Back at the default 1.0 although the type was lowpass already. An effect would have kept its
    // value here.
    EXPECT_EQ(gainHF, 1.0f);
    struct Case {
        const char* what;
        bool asFloat;
        float value;
        std::int32_t code;
        // The rows run in order on the same filter, so a refused row expects the type set by the
        // last accepted one. "int 4" expects bandpass because "int 3" set it; moving rows changes
        // the expected types.
        std::int32_t type;  // afterwards
    };
    // A float type is converted as if by adding 0.5 and cutting off towards zero. So 1.6 gives 2
    // (highpass), 2.5 gives 3 (bandpass), and 3.5 gives 4, which is refused. For -1.4 the sum is
    // -0.9, which is cut to 0, so it is accepted as the null type; rounding to the nearest integer
    // would give -1 and an error. NaN and 1e30 have no integer value and must be refused.
    const Case cases[] = {
        {"int 0", false, 0, AL_NO_ERROR, AL_FILTER_NULL},
        {"int 3", false, 3, AL_NO_ERROR, AL_FILTER_BANDPASS},
        {"int 4", false, 4, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
        {"int -1", false, -1, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
        {"float 1.6", true, 1.6f, AL_NO_ERROR, AL_FILTER_HIGHPASS},
        {"float 0.4", true, 0.4f, AL_NO_ERROR, AL_FILTER_NULL},
        {"float 3.4", true, 3.4f, AL_NO_ERROR, AL_FILTER_BANDPASS},
        {"float 3.6", true, 3.6f, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
        {"float 3.5", true, 3.5f, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
        {"float -1.4", true, -1.4f, AL_NO_ERROR, AL_FILTER_NULL},
        {"float 2.5", true, 2.5f, AL_NO_ERROR, AL_FILTER_BANDPASS},
        {"float nan", true, kNaN, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
        {"float huge", true, 1e30f, AL_INVALID_VALUE, AL_FILTER_BANDPASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asFloat) {
            EXPECT_EQ(filterFloat(context, f, AL_FILTER_TYPE, c.value), c.code);
        } else {
            const auto value = static_cast<std::int32_t>(c.value);
            EXPECT_EQ(filterIntVector(context, f, AL_FILTER_TYPE, &value), c.code);
        }
        // Read after refused rows too, to show that a failed call leaves the type alone.
        std::int32_t type = -1;
        ASSERT_EQ(getFilterInt(context, f, AL_FILTER_TYPE, &type), AL_NO_ERROR);
        EXPECT_EQ(type, c.type);
        // The type is readable as a float as well, matching the float setter that accepts it.
        float asFloat = -1;
        ASSERT_EQ(getFilterFloat(context, f, AL_FILTER_TYPE, &asFloat), AL_NO_ERROR);
        EXPECT_EQ(asFloat, static_cast<float>(c.type));
    }
    // The integer setter knows only the type.
    EXPECT_EQ(filterInt(context, f, AL_LOWPASS_GAIN, 1), AL_INVALID_VALUE);
    // The setter reports a gain as AL_INVALID_VALUE, but the integer getters report it as
    // AL_INVALID_ENUM. The two differ on purpose in these checks, so a shared helper for the
    // parameter test must keep both codes.
    std::int32_t i = 0;
    EXPECT_EQ(getFilterInt(context, f, AL_LOWPASS_GAIN, &i), AL_INVALID_ENUM);
    EXPECT_EQ(getFilterIntVector(context, f, AL_LOWPASS_GAIN, &i), AL_INVALID_ENUM);
}

// The gain parameters 1 to 4 of each filter type, set to 0.5 and read back.
TEST_F(EfxInterfaceTest, FilterGainsByType) {
    struct Case {
        std::int32_t type;
        std::int32_t codes[4];                          // parameters 1, 2, 3, 4
        // Pointers to members let the test look at the stored record directly and not only through
        // the getter. An entry is null where the parameter is refused, and parameter 4 needs none
        // because no type accepts it.
        float vell3::gf::FilterParameters::*fields[3];  // what 1, 2, 3 change
    };
    using P = vell3::gf::FilterParameters;
    const std::int32_t V = AL_INVALID_VALUE;
    // The same number means different gains by type: parameter 2 is gainHF for a lowpass, but
    // gainLF for a highpass and a bandpass, where gainHF moves to 3. The error differs as well:
    // parameter 4 is AL_INVALID_ENUM for a bandpass and AL_INVALID_VALUE for the other types.
    const Case cases[] = {
        {AL_FILTER_NULL, {V, V, V, V}, {nullptr, nullptr, nullptr}},
        {AL_FILTER_LOWPASS, {AL_NO_ERROR, AL_NO_ERROR, V, V}, {&P::gain, &P::gainHF, nullptr}},
        {AL_FILTER_HIGHPASS, {AL_NO_ERROR, AL_NO_ERROR, V, V}, {&P::gain, &P::gainLF, nullptr}},
        {AL_FILTER_BANDPASS,
         {AL_NO_ERROR, AL_NO_ERROR, AL_NO_ERROR, AL_INVALID_ENUM},
         {&P::gain, &P::gainLF, &P::gainHF}},
    };
    for (const Case& c : cases) {
        for (std::int32_t param = 1; param <= 4; ++param) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " param " << param);
            const std::uint32_t f = newFilter(c.type);
            const std::int32_t code = c.codes[param - 1];
            EXPECT_EQ(filterFloat(context, f, param, 0.5f), code);
            float value = -1;
            EXPECT_EQ(getFilterFloat(context, f, param, &value), code);
            if (code != AL_NO_ERROR) {
                // A refused getter must not touch the caller's variable.
                EXPECT_EQ(value, -1.0f);
                continue;
            }
            // 0.5 and 0.25 are exact in binary, so these comparisons need no tolerance.
            EXPECT_EQ(value, 0.5f);
            // Name f sits at index f - 1. The reference stays usable because no further filter is
            // generated before the next round.
            const P& record = context.shared.filters[f - 1];
            EXPECT_EQ(record.*(c.fields[param - 1]), 0.5f);
            // Range: 0 and 1 are accepted, beyond and NaN refused.
            EXPECT_EQ(filterFloat(context, f, param, 0.0f), AL_NO_ERROR);
            EXPECT_EQ(filterFloat(context, f, param, 1.0f), AL_NO_ERROR);
            EXPECT_EQ(filterFloat(context, f, param, 1.5f), AL_INVALID_VALUE);
            EXPECT_EQ(filterFloat(context, f, param, -0.1f), AL_INVALID_VALUE);
            EXPECT_EQ(filterFloatVector(context, f, param, &kNaN), AL_INVALID_VALUE);
            // The last accepted value was 1.0, so reading 0.25 afterwards can only come from this
            // vector call.
            const float quarter = 0.25f;
            EXPECT_EQ(filterFloatVector(context, f, param, &quarter), AL_NO_ERROR);
            ASSERT_EQ(getFilterFloatVector(context, f, param, &value), AL_NO_ERROR);
            EXPECT_EQ(value, 0.25f);
        }
    }
}

TEST_F(EfxInterfaceTest, FilterNamesAndPointers) {
    std::uint32_t names[2] = {0, 0};
    EXPECT_EQ(genFilters(context, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(genFilters(context, 2, nullptr), AL_INVALID_VALUE);
    ASSERT_EQ(genFilters(context, 2, names), AL_NO_ERROR);
    EXPECT_TRUE(isFilter(context, names[1]));
    // As with effects, one unknown name makes the whole call fail, and the valid name before it
    // survives.
    const std::uint32_t withUnknown[2] = {names[0], 9};
    EXPECT_EQ(deleteFilters(context, 2, withUnknown), AL_INVALID_VALUE);
    EXPECT_TRUE(isFilter(context, names[0]));
    float f;
    std::int32_t i;
    EXPECT_EQ(filterFloat(context, 9, AL_FILTER_TYPE, 1.0f), AL_INVALID_NAME);
    // The unknown name wins over the unknown parameter 0x7777. In the calls after it, a null
    // pointer wins over the unknown name.
    EXPECT_EQ(filterInt(context, 9, 0x7777, 9), AL_INVALID_NAME);
    EXPECT_EQ(filterIntVector(context, 9, AL_FILTER_TYPE, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(filterFloatVector(context, 9, AL_FILTER_TYPE, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getFilterInt(context, 9, AL_FILTER_TYPE, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getFilterFloat(context, 9, AL_FILTER_TYPE, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getFilterInt(context, 9, AL_FILTER_TYPE, &i), AL_INVALID_NAME);
    EXPECT_EQ(getFilterFloat(context, 9, AL_FILTER_TYPE, &f), AL_INVALID_NAME);
    ASSERT_EQ(deleteFilters(context, 2, names), AL_NO_ERROR);
    EXPECT_FALSE(isFilter(context, names[0]));
    // Once deleted, a name is refused just like one that was never generated.
    EXPECT_EQ(filterInt(context, names[0], AL_FILTER_TYPE, 1), AL_INVALID_NAME);
}

// ---- Slots.

TEST_F(EfxInterfaceTest, SlotParameters) {
    // The checks before the table fix the defaults of a new slot: gain 1.0, automatic sends on and
    // no effect.
    const std::uint32_t s = newSlot();
    float gain = -1;
    ASSERT_EQ(getAuxSlotFloat(context, s, AL_EFFECTSLOT_GAIN, &gain), AL_NO_ERROR);
    EXPECT_EQ(gain, 1.0f);
    std::int32_t value = -1;
    ASSERT_EQ(getAuxSlotInt(context, s, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, &value), AL_NO_ERROR);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_NULL);

    struct Case {
        const char* what;
        bool asFloat;
        std::int32_t param;
        float value;
        std::int32_t code;
    };
    // Gain is reachable only through the float forms, the effect and the automatic sends only
    // through the integer forms; the other form gives AL_INVALID_ENUM. For AL_EFFECTSLOT_EFFECT
    // the value is an effect name: 0 means none and is accepted, while 5 fails because this test
    // generates no effects.
    const Case cases[] = {
        {"gain 1", true, AL_EFFECTSLOT_GAIN, 1.0f, AL_NO_ERROR},
        {"gain 0.3", true, AL_EFFECTSLOT_GAIN, 0.3f, AL_NO_ERROR},
        {"gain 1.01", true, AL_EFFECTSLOT_GAIN, 1.01f, AL_INVALID_VALUE},
        {"gain nan", true, AL_EFFECTSLOT_GAIN, kNaN, AL_INVALID_VALUE},
        {"gain negative", true, AL_EFFECTSLOT_GAIN, -0.1f, AL_INVALID_VALUE},
        {"float effect", true, AL_EFFECTSLOT_EFFECT, 0.0f, AL_INVALID_ENUM},
        {"int gain", false, AL_EFFECTSLOT_GAIN, 1, AL_INVALID_ENUM},
        {"send auto 0", false, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, 0, AL_NO_ERROR},
        {"send auto 2", false, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, 2, AL_INVALID_VALUE},
        {"int unknown", false, 0x7777, 0, AL_INVALID_ENUM},
        {"no effect", false, AL_EFFECTSLOT_EFFECT, 0, AL_NO_ERROR},
        {"unknown effect", false, AL_EFFECTSLOT_EFFECT, 5, AL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the flag from slot creation or from an earlier row would hide whether this
        // row marked the slot.
        context.shared.auxSlots[s - 1].clearDirty();
        std::int32_t code;
        if (c.asFloat) {
            code = auxSlotFloat(context, s, c.param, c.value);
            EXPECT_EQ(auxSlotFloatVector(context, s, c.param, &c.value), c.code);
        } else {
            const auto value = static_cast<std::int32_t>(c.value);
            code = auxSlotInt(context, s, c.param, value);
            EXPECT_EQ(auxSlotIntVector(context, s, c.param, &value), c.code);
        }
        EXPECT_EQ(code, c.code);
        // The slot is marked exactly when the set was accepted, even if nothing changes: the first
        // row writes gain 1.0 over the default 1.0 and still marks it.
        EXPECT_EQ(context.shared.auxSlots[s - 1].isDirty(), code == AL_NO_ERROR);
    }
    // The rows after "gain 0.3" were refused, so 0.3 is still stored; in the same way the refused
    // 2 left the automatic sends at 0.
    ASSERT_EQ(getAuxSlotFloatVector(context, s, AL_EFFECTSLOT_GAIN, &gain), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(gain, 0.3f);
    ASSERT_EQ(getAuxSlotIntVector(context, s, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, &value),
              AL_NO_ERROR);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(getAuxSlotInt(context, s, AL_EFFECTSLOT_GAIN, &value), AL_INVALID_ENUM);
    EXPECT_EQ(getAuxSlotFloat(context, s, AL_EFFECTSLOT_EFFECT, &gain), AL_INVALID_ENUM);
    EXPECT_EQ(getAuxSlotFloat(context, s, AL_EFFECTSLOT_GAIN, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getAuxSlotInt(context, 9, AL_EFFECTSLOT_EFFECT, &value), AL_INVALID_NAME);
    // The order of checks matches that of effects: the name is judged before the parameter and the
    // value, and a null pointer before all of them.
    EXPECT_EQ(auxSlotFloat(context, 9, 0x7777, 2.0f), AL_INVALID_NAME);
    EXPECT_EQ(auxSlotIntVector(context, 9, 0x7777, nullptr), AL_INVALID_VALUE);
}

// Attaching copies the effect's parameters into the slot, so the slot never follows the effect
// object afterwards. Callers have to attach again to make a change heard.
TEST_F(EfxInterfaceTest, SlotsHoldASnapshotOfTheEffectType) {
    const std::uint32_t s = newSlot();
    const std::uint32_t chorus = newEffect(AL_EFFECT_CHORUS);
    ASSERT_EQ(effectFloat(context, chorus, AL_CHORUS_RATE, 3.0f), AL_NO_ERROR);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, static_cast<std::int32_t>(chorus)),
              AL_NO_ERROR);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_CHORUS);  // the type, not the effect's name
    const EffectParametersPtr& own = context.shared.auxSlots[s - 1].value.effect;
    ASSERT_FALSE(own.isNull());
    // Different addresses prove a copy. If the slot shared the effect's object, the rate changed
    // below would show through at once.
    EXPECT_NE(own.get(), context.shared.effects[chorus - 1].parameters.get());
    // A later change of the effect leaves the slot's copy until attached again.
    ASSERT_EQ(effectFloat(context, chorus, AL_CHORUS_RATE, 5.0f), AL_NO_ERROR);
    float rate = 0;
    // The effect now has a rate of 5.0, while the slot still holds the 3.0 it had when attached.
    ASSERT_TRUE(own->getFloat(AL_CHORUS_RATE, &rate));
    EXPECT_EQ(rate, 3.0f);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, static_cast<std::int32_t>(chorus)),
              AL_NO_ERROR);
    ASSERT_TRUE(context.shared.auxSlots[s - 1].value.effect->getFloat(AL_CHORUS_RATE, &rate));
    EXPECT_EQ(rate, 5.0f);
    // Deleting the effect leaves the slot's copy.
    ASSERT_EQ(deleteEffects(context, 1, &chorus), AL_NO_ERROR);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_CHORUS);
    // A null effect empties the slot; so does 0.
    const std::uint32_t empty = newEffect(AL_EFFECT_NULL);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, static_cast<std::int32_t>(empty)),
              AL_NO_ERROR);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_NULL);
    // Fills the slot again, since otherwise attaching 0 would have nothing to remove and the check
    // would prove little.
    const std::uint32_t echo = newEffect(AL_EFFECT_ECHO);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, static_cast<std::int32_t>(echo)),
              AL_NO_ERROR);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, 0), AL_NO_ERROR);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_NULL);
}

// Runs the same steps with the rule on and then off, in one context. With the rule on, plain and
// EAX reverb count as the same kind, and a second slot asking for either gets
// AL_INVALID_OPERATION.
TEST_F(EfxInterfaceTest, OnlyOneReverbRule) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        useOnlyOneReverb(on);
        std::uint32_t slots[3] = {0, 0, 0};
        ASSERT_EQ(genAuxSlots(context, 3, slots), AL_NO_ERROR);
        const auto reverb = static_cast<std::int32_t>(newEffect(AL_EFFECT_REVERB));
        const auto eax = static_cast<std::int32_t>(newEffect(AL_EFFECT_EAXREVERB));
        const auto echo = static_cast<std::int32_t>(newEffect(AL_EFFECT_ECHO));
        const std::int32_t secondCode = on ? AL_INVALID_OPERATION : AL_NO_ERROR;
        ASSERT_EQ(auxSlotInt(context, slots[0], AL_EFFECTSLOT_EFFECT, reverb), AL_NO_ERROR);
        // The second slot gets an echo first, so that the refused reverb can be shown to leave the
        // old effect in place rather than empty the slot.
        ASSERT_EQ(auxSlotInt(context, slots[1], AL_EFFECTSLOT_EFFECT, echo), AL_NO_ERROR);
        EXPECT_EQ(auxSlotInt(context, slots[1], AL_EFFECTSLOT_EFFECT, eax), secondCode);
        EXPECT_EQ(slotEffectType(slots[1]), on ? AL_EFFECT_ECHO : AL_EFFECT_EAXREVERB);
        // The slot with the only reverb may take one again; others never limit
        // non-reverb effects.
        EXPECT_EQ(auxSlotInt(context, slots[0], AL_EFFECTSLOT_EFFECT, eax), AL_NO_ERROR);
        EXPECT_EQ(auxSlotInt(context, slots[2], AL_EFFECTSLOT_EFFECT, echo), AL_NO_ERROR);
        if (on) {
            // After slot 1 gives its reverb up, slot 2 may take one.
            ASSERT_EQ(auxSlotInt(context, slots[0], AL_EFFECTSLOT_EFFECT, 0), AL_NO_ERROR);
            // The rule looks at what the slots hold now and not at which slot came first: once the
            // first is emptied, the second is accepted.
            EXPECT_EQ(auxSlotInt(context, slots[1], AL_EFFECTSLOT_EFFECT, reverb), AL_NO_ERROR);
            // After deleting it, the other slot may take one.
            EXPECT_EQ(auxSlotInt(context, slots[2], AL_EFFECTSLOT_EFFECT, reverb),
                      AL_INVALID_OPERATION);
            // Deleting a slot must release its reverb as well. If the dead entry still counted, no
            // other slot could ever take one.
            ASSERT_EQ(deleteAuxSlots(context, 1, &slots[1]), AL_NO_ERROR);
            EXPECT_EQ(auxSlotInt(context, slots[2], AL_EFFECTSLOT_EFFECT, reverb), AL_NO_ERROR);
        }
        // Clear for the next round.
        std::uint32_t live[3];
        std::int32_t count = 0;
        // Only live slots may go into the list, because a single unknown name would make the whole
        // deletion fail. With the rule on, the second slot is already gone and two remain; with it
        // off, all three do.
        for (std::uint32_t s : slots) {
            if (isAuxSlot(context, s))
                live[count++] = s;
        }
        ASSERT_EQ(deleteAuxSlots(context, count, live), AL_NO_ERROR);
    }
}

TEST_F(EfxInterfaceTest, GenerateAndDeleteSlots) {
    std::uint32_t names[2] = {0, 0};
    // Unlike the effect and filter functions, a negative count is accepted here and does nothing.
    EXPECT_EQ(genAuxSlots(context, -1, names), AL_NO_ERROR);  // nothing, no error
    EXPECT_EQ(context.shared.auxSlots.getLength(), 0u);
    EXPECT_EQ(genAuxSlots(context, 1, nullptr), AL_INVALID_VALUE);
    ASSERT_EQ(genAuxSlots(context, 2, names), AL_NO_ERROR);
    EXPECT_TRUE(isAuxSlot(context, names[1]));
    // A new slot is marked from the start, before any parameter is set.
    EXPECT_TRUE(context.shared.auxSlots[1].isDirty());
    const std::uint32_t withUnknown[2] = {names[0], 9};
    EXPECT_EQ(deleteAuxSlots(context, 2, withUnknown), AL_INVALID_VALUE);
    EXPECT_TRUE(isAuxSlot(context, names[0]));
    EXPECT_EQ(deleteAuxSlots(context, -1, names), AL_NO_ERROR);
    EXPECT_TRUE(isAuxSlot(context, names[0]));
    EXPECT_EQ(deleteAuxSlots(context, 1, nullptr), AL_INVALID_VALUE);
    const auto echo = static_cast<std::int32_t>(newEffect(AL_EFFECT_ECHO));
    ASSERT_EQ(auxSlotInt(context, names[0], AL_EFFECTSLOT_EFFECT, echo), AL_NO_ERROR);
    // Clears the mark left by creating the slot and attaching the echo, so that the mark seen
    // after the deletion comes from the deletion itself.
    context.shared.auxSlots[0].clearDirty();
    ASSERT_EQ(deleteAuxSlots(context, 1, names), AL_NO_ERROR);
    EXPECT_FALSE(isAuxSlot(context, names[0]));
    // The entry remains at its index after deletion, marked as changed and without an effect.
    EXPECT_TRUE(context.shared.auxSlots[0].isDirty());
    EXPECT_TRUE(context.shared.auxSlots[0].value.effect.isNull());
    // Reused with the defaults.
    std::uint32_t again = 0;
    ASSERT_EQ(genAuxSlots(context, 1, &again), AL_NO_ERROR);
    // The freed name is reused, and the echo attached before must not reappear.
    EXPECT_EQ(again, names[0]);
    EXPECT_EQ(slotEffectType(again), AL_EFFECT_NULL);
}

// ---- Suspension: effects and filters change at once, slots in the deferred
// copy.

TEST_F(EfxInterfaceTest, SuspendedContext) {
    const std::uint32_t s = newSlot();
    const std::uint32_t f = newFilter(AL_FILTER_LOWPASS);
    const std::uint32_t e = newEffect(AL_EFFECT_ECHO);
    // The objects exist before the suspension, so the checks that follow concern changes to them
    // and not their creation.
    context.suspendWith(true);
    ASSERT_EQ(filterFloat(context, f, AL_LOWPASS_GAINHF, 0.2f), AL_NO_ERROR);
    // The shared record already has the new value during the suspension, without waiting for
    // processWith.
    EXPECT_EQ(context.shared.filters[f - 1].gainHF, 0.2f);
    ASSERT_EQ(effectFloat(context, e, AL_ECHO_DELAY, 0.05f), AL_NO_ERROR);
    float delay = 0;
    ASSERT_TRUE(context.shared.effects[e - 1].parameters->getFloat(AL_ECHO_DELAY, &delay));
    EXPECT_EQ(delay, 0.05f);

    ASSERT_EQ(auxSlotFloat(context, s, AL_EFFECTSLOT_GAIN, 0.5f), AL_NO_ERROR);
    ASSERT_EQ(auxSlotInt(context, s, AL_EFFECTSLOT_EFFECT, static_cast<std::int32_t>(e)),
              AL_NO_ERROR);
    // The shared slot still has its old gain and no effect, although both calls reported success.
    EXPECT_EQ(context.shared.auxSlots[s - 1].value.gain, 1.0f);
    EXPECT_TRUE(context.shared.auxSlots[s - 1].value.effect.isNull());
    // The getters read the deferred copy, so a caller sees its own changes right away even though
    // the shared slot does not have them yet.
    float gain = 0;
    ASSERT_EQ(getAuxSlotFloat(context, s, AL_EFFECTSLOT_GAIN, &gain), AL_NO_ERROR);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(slotEffectType(s), AL_EFFECT_ECHO);
    // Resuming carries the deferred slot over: gain and effect both arrive in the shared slot with
    // this one call.
    context.processWith(true);
    EXPECT_EQ(context.shared.auxSlots[s - 1].value.gain, 0.5f);
    ASSERT_FALSE(context.shared.auxSlots[s - 1].value.effect.isNull());
    EXPECT_EQ(context.shared.auxSlots[s - 1].value.effect->type, AL_EFFECT_ECHO);
}

}  // namespace
