// Every effect class's parameters: defaults, ranges and the answers of set
// and get, from one table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "quorl/effect_factory.h"
#include "quorl/effect_processor.h"
#include "quorl/fx/reverb_parameters.h"

namespace {

using quorl::EffectProcessorParameters;
namespace type = quorl::effect_type;

// The setters' answer when the value has been stored.
constexpr std::int32_t accepted = 0;
// The answer when the number is unknown, or when the parameter exists but cannot be set through
// the called form, such as setFloat on a waveform.
constexpr std::int32_t noSuchParameter = 1;
// The answer when the parameter exists but the value is out of range or not finite, or when a
// vector setter of a kind the class has gets a null pointer.
constexpr std::int32_t badValue = 2;
// Serves three ends: a value the setters must refuse, the table's mark for "nothing to try", and
// the starting value in readFloat.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// How a parameter is written: float only, integer only, or both.
enum class Form { Float, Integer, Both };

// One row per scalar parameter. Integer-only rows keep their whole numbers as floats, and write
// and readValue convert between the two.
struct ParameterCase {
    std::int32_t type;
    std::int32_t parameter;
    Form form;
    float defaultValue;  // as getFloat (or getInteger for integer-only) gives it
    float low;           // accepted bounds
    float high;
    float below;  // refused just outside (NaN: no such value to try)
    float above;
};

// The EFX ranges and defaults. Integer-only parameters list the integers
// accepted at the ends.
const ParameterCase parameterCases[] = {
    // Echo
    {type::echo, 1, Form::Float, 0.1f, 0.0f, 0.207f, -0.001f, 0.208f},
    {type::echo, 2, Form::Float, 0.1f, 0.0f, 0.404f, -0.001f, 0.405f},
    {type::echo, 3, Form::Float, 0.5f, 0.0f, 0.99f, -0.001f, 0.991f},
    {type::echo, 4, Form::Float, 0.5f, 0.0f, 1.0f, -0.001f, 1.001f},
    {type::echo, 5, Form::Float, -1.0f, -1.0f, 1.0f, -1.001f, 1.001f},
    // Chorus (phase in degrees)
    {type::chorus, 1, Form::Integer, 1, 0, 1, -1, 2},
    {type::chorus, 2, Form::Both, 90.0f, -180.0f, 180.0f, -181.0f, 181.0f},
    {type::chorus, 3, Form::Float, 1.1f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::chorus, 4, Form::Float, 0.1f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::chorus, 5, Form::Float, 0.25f, -1.0f, 1.0f, -1.01f, 1.01f},
    {type::chorus, 6, Form::Float, 0.016f, 0.0f, 0.016f, -0.001f, 0.017f},
    // Flanger
    {type::flanger, 1, Form::Integer, 1, 0, 1, -1, 2},
    {type::flanger, 2, Form::Both, 0.0f, -180.0f, 180.0f, -181.0f, 181.0f},
    {type::flanger, 3, Form::Float, 0.27f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::flanger, 4, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::flanger, 5, Form::Float, -0.5f, -1.0f, 1.0f, -1.01f, 1.01f},
    {type::flanger, 6, Form::Float, 0.002f, 0.0f, 0.004f, -0.001f, 0.0041f},
    // Distortion
    {type::distortion, 1, Form::Float, 0.2f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::distortion, 2, Form::Float, 0.05f, 0.01f, 1.0f, 0.0099f, 1.01f},
    {type::distortion, 3, Form::Float, 8000.0f, 80.0f, 24000.0f, 79.0f, 24001.0f},
    {type::distortion, 4, Form::Float, 3600.0f, 80.0f, 24000.0f, 79.0f, 24001.0f},
    {type::distortion, 5, Form::Float, 3600.0f, 80.0f, 24000.0f, 79.0f, 24001.0f},
    // Ring modulator (waveform: 0 sinusoid, 1 sawtooth, 2 square)
    {type::ringModulator, 1, Form::Both, 440.0f, 0.0f, 8000.0f, -1.0f, 8001.0f},
    {type::ringModulator, 2, Form::Both, 800.0f, 0.0f, 24000.0f, -1.0f, 24001.0f},
    {type::ringModulator, 3, Form::Integer, 0, 0, 2, -1, 3},
    // Compressor
    {type::compressor, 1, Form::Integer, 1, 0, 1, -1, 2},
    // Equalizer
    {type::equalizer, 1, Form::Float, 1.0f, 0.126f, 7.943f, 0.125f, 7.944f},
    {type::equalizer, 2, Form::Both, 200.0f, 50.0f, 800.0f, 49.0f, 801.0f},
    {type::equalizer, 3, Form::Float, 1.0f, 0.126f, 7.943f, 0.125f, 7.944f},
    {type::equalizer, 4, Form::Both, 500.0f, 200.0f, 3000.0f, 199.0f, 3001.0f},
    {type::equalizer, 5, Form::Float, 1.0f, 0.01f, 1.0f, 0.0099f, 1.01f},
    {type::equalizer, 6, Form::Float, 1.0f, 0.126f, 7.943f, 0.125f, 7.944f},
    {type::equalizer, 7, Form::Both, 3000.0f, 1000.0f, 8000.0f, 999.0f, 8001.0f},
    {type::equalizer, 8, Form::Float, 1.0f, 0.01f, 1.0f, 0.0099f, 1.01f},
    {type::equalizer, 9, Form::Float, 1.0f, 0.126f, 7.943f, 0.125f, 7.944f},
    {type::equalizer, 10, Form::Both, 6000.0f, 4000.0f, 16000.0f, 3999.0f, 16001.0f},
    // EAX reverb (11 and 14 are vectors, 23 the HF limit flag)
    {type::eaxReverb, 1, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 2, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 3, Form::Float, 0.32f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 4, Form::Float, 0.89f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 5, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 6, Form::Float, 1.49f, 0.1f, 20.0f, 0.099f, 20.01f},
    {type::eaxReverb, 7, Form::Float, 0.83f, 0.1f, 2.0f, 0.099f, 2.01f},
    {type::eaxReverb, 8, Form::Float, 1.0f, 0.1f, 2.0f, 0.099f, 2.01f},
    {type::eaxReverb, 9, Form::Float, 0.05f, 0.0f, 3.16f, -0.01f, 3.17f},
    {type::eaxReverb, 10, Form::Float, 0.007f, 0.0f, 0.3f, -0.001f, 0.301f},
    {type::eaxReverb, 12, Form::Float, 1.26f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::eaxReverb, 13, Form::Float, 0.011f, 0.0f, 0.1f, -0.001f, 0.101f},
    {type::eaxReverb, 15, Form::Float, 0.25f, 0.075f, 0.25f, 0.074f, 0.251f},
    {type::eaxReverb, 16, Form::Float, 0.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 17, Form::Float, 0.25f, 0.04f, 4.0f, 0.039f, 4.01f},
    {type::eaxReverb, 18, Form::Float, 0.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::eaxReverb, 19, Form::Float, 0.994f, 0.892f, 1.0f, 0.891f, 1.001f},
    {type::eaxReverb, 20, Form::Float, 5000.0f, 1000.0f, 20000.0f, 999.0f, 20001.0f},
    {type::eaxReverb, 21, Form::Float, 250.0f, 20.0f, 1000.0f, 19.0f, 1001.0f},
    {type::eaxReverb, 22, Form::Float, 0.0f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::eaxReverb, 23, Form::Integer, 1, 0, 1, -1, 2},
    // Standard reverb: the same record fields under other numbers
    {type::reverb, 1, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::reverb, 2, Form::Float, 1.0f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::reverb, 3, Form::Float, 0.32f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::reverb, 4, Form::Float, 0.89f, 0.0f, 1.0f, -0.01f, 1.01f},
    {type::reverb, 5, Form::Float, 1.49f, 0.1f, 20.0f, 0.099f, 20.01f},
    {type::reverb, 6, Form::Float, 0.83f, 0.1f, 2.0f, 0.099f, 2.01f},
    {type::reverb, 7, Form::Float, 0.05f, 0.0f, 3.16f, -0.01f, 3.17f},
    {type::reverb, 8, Form::Float, 0.007f, 0.0f, 0.3f, -0.001f, 0.301f},
    {type::reverb, 9, Form::Float, 1.26f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::reverb, 10, Form::Float, 0.011f, 0.0f, 0.1f, -0.001f, 0.101f},
    {type::reverb, 11, Form::Float, 0.994f, 0.892f, 1.0f, 0.891f, 1.001f},
    {type::reverb, 12, Form::Float, 0.0f, 0.0f, 10.0f, -0.01f, 10.01f},
    {type::reverb, 13, Form::Integer, 1, 0, 1, -1, 2},
    // Dedicated: any finite gain
    {type::dedicatedLowFrequency, 1, Form::Float, 1.0f, -1.0f, 1e30f, nan, nan},
    {type::dedicatedDialogue, 1, Form::Float, 1.0f, -1e30f, 1.0f, nan, nan},
};

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A null result
// therefore still reaches the caller, and the table-driven tests stop on it with their own
// ASSERT_NE.
std::unique_ptr<EffectProcessorParameters> make(std::int32_t effectType) {
    auto p = quorl::makeEffectParameters(effectType);
    EXPECT_NE(p, nullptr) << effectType;
    return p;
}

// Starting from NaN exposes a getter that returns true without writing: a later comparison with
// NaN fails.
float readFloat(const EffectProcessorParameters& p, std::int32_t parameter) {
    float v = nan;
    EXPECT_TRUE(p.getFloat(parameter, &v));
    return v;
}

// The starting value lies outside the integer ranges in the table, so a getter that returns true
// but writes nothing shows up in the caller's comparison.
std::int32_t readInteger(const EffectProcessorParameters& p, std::int32_t parameter) {
    std::int32_t v = -12345;
    EXPECT_TRUE(p.getInteger(parameter, &v));
    return v;
}

// The value as the parameter's natural getter gives it.
float readValue(const EffectProcessorParameters& p, const ParameterCase& c) {
    // Parameters with both forms are read as floats here; their integer getter is exercised
    // separately in the tests.
    return c.form == Form::Integer ? static_cast<float>(readInteger(p, c.parameter))
                                   : readFloat(p, c.parameter);
}

// Parameters with both forms go through setFloat. The cast for integer-only rows loses nothing,
// because those rows hold small whole numbers such as -1 and 2.
std::int32_t write(EffectProcessorParameters& p, const ParameterCase& c, float v) {
    if (c.form == Form::Integer)
        return p.setInteger(c.parameter, static_cast<std::int32_t>(v));
    return p.setFloat(c.parameter, v);
}

// Labels a failure with the row it came from, since one test body runs through the whole table.
std::string describe(const ParameterCase& c) {
    return "type " + std::to_string(c.type) + " parameter " + std::to_string(c.parameter);
}

// The order of the writes matters: low, then high, then the refused values, so that high is what
// must survive each refusal. For echo parameter 1 that is 0.1 at first, then 0 and 0.207 accepted,
// then -0.001 and 0.208 refused with 0.207 still read back.
TEST(EffectParameters, DefaultsRangesAndAnswersOfEveryParameter) {
    for (const ParameterCase& c : parameterCases) {
        SCOPED_TRACE(describe(c));
        auto p = make(c.type);
        ASSERT_NE(p, nullptr);
        // The tolerance has a relative and an absolute part. At 5000 it allows about 0.5, and at
        // 0, where the relative part vanishes, 1e-6 remains.
        EXPECT_NEAR(readValue(*p, c), c.defaultValue, 1e-4f * std::fabs(c.defaultValue) + 1e-6f);

        // Both bounds are inclusive: the exact end values must be accepted and read back.
        EXPECT_EQ(write(*p, c, c.low), accepted);
        EXPECT_NEAR(readValue(*p, c), c.low, 1e-4f * std::fabs(c.low) + 1e-6f);
        EXPECT_EQ(write(*p, c, c.high), accepted);
        EXPECT_NEAR(readValue(*p, c), c.high, 1e-4f * std::fabs(c.high) + 1e-6f);

        // Refusals leave the value at the last accepted one.
        for (float refused : {c.below, c.above}) {
            // NaN marks a side without a finite value to refuse, as for the dedicated gains. NaN
            // as an input is tried separately below.
            if (std::isnan(refused))
                continue;
            EXPECT_EQ(write(*p, c, refused), badValue) << refused;
            EXPECT_NEAR(readValue(*p, c), c.high, 1e-4f * std::fabs(c.high) + 1e-6f);
        }
        if (c.form != Form::Integer) {
            // NaN needs its own check because its ordered comparisons are all false: a test of the
            // form v < low || v > high would let it through.
            EXPECT_EQ(p->setFloat(c.parameter, nan), badValue);
            EXPECT_EQ(p->setFloat(c.parameter, std::numeric_limits<float>::infinity()), badValue);
        }
        // The integer setter of a both-forms parameter checks the same range.
        if (c.form == Form::Both) {
            EXPECT_EQ(p->setInteger(c.parameter, static_cast<std::int32_t>(c.low)), accepted);
            EXPECT_EQ(readInteger(*p, c.parameter), static_cast<std::int32_t>(c.low));
            EXPECT_EQ(p->setInteger(c.parameter, static_cast<std::int32_t>(c.above)), badValue);
            // The extremes catch a range check that wraps or narrows the integer. Converted to
            // float, INT32_MAX becomes 2147483648, which is still far above each upper bound of
            // these rows.
            EXPECT_EQ(p->setInteger(c.parameter, INT32_MAX), badValue);
            EXPECT_EQ(p->setInteger(c.parameter, INT32_MIN), badValue);
        }
        // A float-only parameter is not an integer parameter and the reverse.
        if (c.form == Form::Float) {
            EXPECT_EQ(p->setInteger(c.parameter, static_cast<std::int32_t>(c.low)),
                      noSuchParameter);
        }
        if (c.form == Form::Integer) {
            // The value itself is in range, so the refusal can only come from the missing float
            // form.
            EXPECT_EQ(p->setFloat(c.parameter, c.low), noSuchParameter);
        }
    }
}

// One row per effect type with what holds for its class as a whole. The two flags decide which
// answer the vector setters give to a null pointer.
struct ClassCase {
    std::int32_t type;
    const char* name;
    std::int32_t lastParameter;  // parameters are numbered 1 .. lastParameter
    bool integers;               // has integer-set parameters
    bool floats;                 // has float-set parameters
};

const ClassCase classCases[] = {
    {type::echo, "Echo", 5, false, true},
    {type::chorus, "Chorus", 6, true, true},
    {type::flanger, "Flanger", 6, true, true},
    {type::distortion, "Distortion", 5, false, true},
    {type::ringModulator, "RingModulator", 3, true, true},
    {type::compressor, "Compressor", 1, true, false},
    {type::equalizer, "Equalizer", 10, true, true},
    {type::eaxReverb, "EAXReverb", 23, true, true},
    {type::reverb, "BasicReverb", 13, true, true},
    {type::dedicatedLowFrequency, "Dedicated", 1, false, true},
    {type::dedicatedDialogue, "Dedicated", 1, false, true},
};

// Both dedicated types print the same name, so the type field is what tells them apart.
TEST(EffectParameters, NamesTypesAndUnknownParameters) {
    for (const ClassCase& c : classCases) {
        SCOPED_TRACE(c.name);
        auto p = make(c.type);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, c.type);
        std::ostringstream name;
        p->printName(name);
        EXPECT_EQ(name.str(), c.name);
        // Tries the numbers just outside 1 .. lastParameter on both sides, a negative one and one
        // far above. For chorus, with six parameters, the first two are 0 and 7.
        for (std::int32_t unknown : {0, c.lastParameter + 1, -1, 0x20000}) {
            float f = 0;
            std::int32_t i = 0;
            EXPECT_EQ(p->setFloat(unknown, 0.0f), noSuchParameter) << unknown;
            EXPECT_EQ(p->setInteger(unknown, 0), noSuchParameter) << unknown;
            EXPECT_FALSE(p->getFloat(unknown, &f)) << unknown;
            EXPECT_FALSE(p->getInteger(unknown, &i)) << unknown;
        }
    }
}

// Also fixes the order of the checks: the class's kinds come first, then the null pointer, then
// the parameter number. Equalizer parameter 1 is float only, yet setIntegerVector(1, nullptr)
// answers 2, because the class has other integer parameters.
TEST(EffectParameters, VectorFormsForwardAndRefuseNullPointers) {
    for (const ClassCase& c : classCases) {
        SCOPED_TRACE(c.name);
        auto p = make(c.type);
        ASSERT_NE(p, nullptr);
        // Null pointers: 2 for a class with parameters of that kind, 1 for a
        // class without; getters false either way.
        EXPECT_EQ(p->setFloatVector(1, nullptr), c.floats ? badValue : noSuchParameter);
        EXPECT_EQ(p->setIntegerVector(1, nullptr), c.integers ? badValue : noSuchParameter);
        EXPECT_FALSE(p->getFloatVector(1, nullptr));
        EXPECT_FALSE(p->getIntegerVector(1, nullptr));
        // A class without a kind answers 1 to a real pointer too.
        const float floats[3] = {0, 0, 0};
        const std::int32_t integers[3] = {0, 0, 0};
        // Only the compressor row takes this branch. Its parameter 1 exists, but as an integer.
        if (!c.floats) {
            EXPECT_EQ(p->setFloatVector(1, floats), noSuchParameter);
        }
        // Echo, distortion and the two dedicated types come here.
        if (!c.integers) {
            EXPECT_EQ(p->setIntegerVector(1, integers), noSuchParameter);
        }
    }
    // Forwarding: the first element is set and read back.
    auto echo = make(type::echo);
    // 99 would be out of range for this delay, so acceptance shows that the later elements are not
    // checked.
    const float delay[3] = {0.2f, 99.0f, 99.0f};
    EXPECT_EQ(echo->setFloatVector(1, delay), accepted);
    // The -7 entries are markers that reveal a getter writing past the first element.
    float back[3] = {0, -7, -7};
    EXPECT_TRUE(echo->getFloatVector(1, back));
    EXPECT_FLOAT_EQ(back[0], 0.2f);
    EXPECT_FLOAT_EQ(back[1], -7.0f);  // only the first element is touched
    // 0.3 lies above the upper bound of 0.207, so the vector form must apply the same range check
    // as setFloat.
    const float outOfRange[1] = {0.3f};
    EXPECT_EQ(echo->setFloatVector(1, outOfRange), badValue);

    auto equalizer = make(type::equalizer);
    // One element is enough storage here, because the scalar parameters use only the first; the
    // getter below likewise gets the address of a single integer.
    const std::int32_t cutoff[1] = {300};
    EXPECT_EQ(equalizer->setIntegerVector(2, cutoff), accepted);
    std::int32_t cutoffBack = 0;
    EXPECT_TRUE(equalizer->getIntegerVector(2, &cutoffBack));
    EXPECT_EQ(cutoffBack, 300);
}

// Each parameter is moved to its low bound before copying. For echo parameter 1 that is 0, so a
// copy that fell back to the defaults would read 0.1 and fail.
TEST(EffectParameters, CloneAndCopyFromCarryEveryValue) {
    for (const ParameterCase& c : parameterCases) {
        SCOPED_TRACE(describe(c));
        auto p = make(c.type);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(write(*p, c, c.low), accepted);
        auto copy = p->clone();
        EXPECT_EQ(copy->type, c.type);
        EXPECT_NEAR(readValue(*copy, c), c.low, 1e-4f * std::fabs(c.low) + 1e-6f);

        // The target starts with the defaults and must take over the source's value through
        // copyFrom.
        auto target = make(c.type);
        target->copyFrom(*p);
        EXPECT_NEAR(readValue(*target, c), c.low, 1e-4f * std::fabs(c.low) + 1e-6f);
        // The clone is its own object.
        ASSERT_EQ(write(*p, c, c.high), accepted);
        // The original now holds the high bound. If the clone shared its storage, it would read
        // high here as well.
        EXPECT_NEAR(readValue(*copy, c), c.low, 1e-4f * std::fabs(c.low) + 1e-6f);
    }
}

// copyFrom takes its source through the base class, so a mismatch can only be detected at run
// time, and it must throw instead of copying.
TEST(EffectParameters, CopyFromAnotherClassIsAnIntegrityFailure) {
    auto echo = make(type::echo);
    auto chorus = make(type::chorus);
    auto flanger = make(type::flanger);
    EXPECT_THROW(echo->copyFrom(*chorus), slib::IntegrityFailureException);
    // Chorus and flanger use the same parameter numbers and forms, but that does not make them
    // interchangeable.
    EXPECT_THROW(chorus->copyFrom(*flanger), slib::IntegrityFailureException);
}

TEST(EffectParameters, ChorusAndFlangerPhaseAndWaveform) {
    auto flanger = make(type::flanger);
    // The phase is in degrees through both setters, and a value set through one form can be read
    // through the other.
    EXPECT_EQ(flanger->setInteger(2, -90), accepted);
    EXPECT_EQ(readInteger(*flanger, 2), -90);
    EXPECT_NEAR(readFloat(*flanger, 2), -90.0f, 1e-4f);
    EXPECT_EQ(flanger->setFloat(2, 44.6f), accepted);
    EXPECT_EQ(readInteger(*flanger, 2), 45);  // rounded to the nearest degree
    // The negative case rules out adding 0.5 and truncating, which would turn -44.6 into -44.
    // Rounding has to go to the nearest degree on both sides of zero.
    EXPECT_EQ(flanger->setFloat(2, -44.6f), accepted);
    EXPECT_EQ(readInteger(*flanger, 2), -45);

    auto chorus = make(type::chorus);
    // An out-of-range waveform answers 2, while the float setter answers 1 even for a value that
    // would be valid as an integer.
    EXPECT_EQ(chorus->setInteger(1, 2), badValue);
    EXPECT_EQ(chorus->setFloat(1, 0.0f), noSuchParameter);
    EXPECT_EQ(chorus->setInteger(1, 0), accepted);
    EXPECT_EQ(readInteger(*chorus, 1), 0);
    float f = 0;
    EXPECT_FALSE(chorus->getFloat(1, &f));  // the waveform has no float form
}

// A parameter can be readable as an integer without being settable as one, and the conversion
// depends on the class: distortion and ring modulator truncate, while the equalizer rounds.
TEST(EffectParameters, IntegerReadbacksTruncateOrRound) {
    auto distortion = make(type::distortion);
    // Rounding would give 1235 here, so the value tells the two conversions apart.
    ASSERT_EQ(distortion->setFloat(3, 1234.9f), accepted);
    EXPECT_EQ(readInteger(*distortion, 3), 1234);  // truncated
    std::int32_t i = 0;
    EXPECT_FALSE(distortion->getInteger(1, &i));  // edge: float only
    // The integer getter has just worked for parameter 3, but the setter still treats it as float
    // only.
    EXPECT_EQ(distortion->setInteger(3, 1000), noSuchParameter);

    auto ring = make(type::ringModulator);
    ASSERT_EQ(ring->setFloat(1, 99.9f), accepted);
    EXPECT_EQ(readInteger(*ring, 1), 99);
    ASSERT_EQ(ring->setInteger(3, 1), accepted);
    EXPECT_EQ(readInteger(*ring, 3), 1);  // sawtooth
    ASSERT_EQ(ring->setInteger(3, 2), accepted);
    EXPECT_EQ(readInteger(*ring, 3), 2);  // square
    // The cast only supplies a non-null pointer, so that the false answer comes from the waveform
    // having no float form and not from a null check.
    EXPECT_FALSE(ring->getFloat(3, reinterpret_cast<float*>(&i)));

    auto equalizer = make(type::equalizer);
    // A whole number must survive the rounding: 200 + 0.5 = 200.5 truncates back to 200.
    ASSERT_EQ(equalizer->setInteger(2, 200), accepted);
    EXPECT_EQ(readInteger(*equalizer, 2), 200);
    EXPECT_FLOAT_EQ(readFloat(*equalizer, 2), 200.0f);
    ASSERT_EQ(equalizer->setFloat(2, 200.5f), accepted);
    EXPECT_EQ(readInteger(*equalizer, 2), 201);  // value + 0.5 truncated
    EXPECT_FALSE(equalizer->getInteger(1, &i));  // gains are float only

    auto compressor = make(type::compressor);
    float f = 0;
    // The compressor's single parameter is an integer switch, so both float calls must fail.
    EXPECT_FALSE(compressor->getFloat(1, &f));
    EXPECT_EQ(compressor->setFloat(1, 0.0f), noSuchParameter);
}

// The API's vector (x, y, z) is stored as (z, -x, y), that is forward, left, up, and the getter
// reverses this. Parameters 11 and 14 go through the same steps, each with its own array in the
// record.
TEST(EffectParameters, EaxReverbPanVectorsTurnIntoTheListenerFrame) {
    auto p = make(type::eaxReverb);
    // The cast gives access to the stored record; p remains the owner. If the factory returned
    // another class, the reference cast would throw std::bad_cast.
    auto& reverb = dynamic_cast<quorl::fx::EAXReverbParameters&>(*p);
    for (std::int32_t parameter : {11, 14}) {
        SCOPED_TRACE(parameter);
        // Points into the live record, so the checks below see each later set call without
        // fetching the array again.
        float* stored =
            parameter == 11 ? reverb.record.reflectionsPan : reverb.record.lateReverbPan;
        // (0, 0, 1): straight ahead in the API's frame, forward 1 when stored.
        const float ahead[3] = {0.0f, 0.0f, 1.0f};
        EXPECT_EQ(p->setFloatVector(parameter, ahead), accepted);
        // The comparisons can be exact, because the turn only reorders and negates. Negating x = 0
        // may store -0.0, which compares equal to 0.0.
        EXPECT_EQ(stored[0], 1.0f);
        EXPECT_EQ(stored[1], 0.0f);
        EXPECT_EQ(stored[2], 0.0f);
        // Filled with 7 so that a component the getter leaves unwritten is noticed.
        float back[3] = {7, 7, 7};
        ASSERT_TRUE(p->getFloatVector(parameter, back));
        EXPECT_EQ(back[0], 0.0f);
        EXPECT_EQ(back[1], 0.0f);
        EXPECT_EQ(back[2], 1.0f);
        // x right, y up: stored as left -x and up y.
        const float rightUp[3] = {0.6f, 0.0f, 0.0f};
        ASSERT_EQ(p->setFloatVector(parameter, rightUp), accepted);
        EXPECT_FLOAT_EQ(stored[1], -0.6f);
        ASSERT_TRUE(p->getFloatVector(parameter, back));
        EXPECT_FLOAT_EQ(back[0], 0.6f);
        // Too long, not a number or null: refused, unchanged.
        const float tooLong[3] = {1.0f, 1.0f, 0.0f};
        // Each component of tooLong is within 1, but its length is about 1.414, so the limit must
        // apply to the length. The vector (0, 0, 1) above, with length exactly 1, was accepted.
        const float notANumber[3] = {nan, 0.0f, 0.0f};
        EXPECT_EQ(p->setFloatVector(parameter, tooLong), badValue);
        EXPECT_EQ(p->setFloatVector(parameter, notANumber), badValue);
        EXPECT_EQ(p->setFloatVector(parameter, nullptr), badValue);
        // The -0.6 from the last accepted vector must still be there after all three refusals.
        EXPECT_FLOAT_EQ(stored[1], -0.6f);
        EXPECT_FALSE(p->getFloatVector(parameter, nullptr));
        // A vector parameter has no scalar form.
        float scalar = 0;
        EXPECT_EQ(p->setFloat(parameter, 0.0f), noSuchParameter);
        EXPECT_FALSE(p->getFloat(parameter, &scalar));
    }
    // Other numbers go through the scalar forms with the first value.
    const float decay[3] = {2.5f, 99.0f, 99.0f};
    // 99 exceeds this parameter's limit of 20 but is ignored, because only the first element
    // counts outside 11 and 14.
    EXPECT_EQ(p->setFloatVector(6, decay), accepted);
    float decayBack[3] = {0, 0, 0};
    ASSERT_TRUE(p->getFloatVector(6, decayBack));
    EXPECT_FLOAT_EQ(decayBack[0], 2.5f);
    // The second element keeps its initial 0, so the getter wrote one value only.
    EXPECT_EQ(decayBack[1], 0.0f);
}

// The standard reverb writes into the same kind of record as the EAX reverb but has numbers for
// only part of it. The remaining fields must keep the record's defaults.
TEST(EffectParameters, StandardReverbKeepsTheFieldsItDoesNotName) {
    auto p = make(type::reverb);
    auto& reverb = dynamic_cast<quorl::fx::BasicReverbParameters&>(*p);
    EXPECT_EQ(p->setInteger(13, 2), badValue);
    EXPECT_EQ(p->setInteger(13, 0), accepted);
    EXPECT_FALSE(reverb.record.decayHFLimit);
    // A default-constructed record gives the expected values, so this test need not change if the
    // defaults do.
    const vell3::fx::EAXReverbParameters defaults;
    EXPECT_EQ(reverb.record.gainLF, defaults.gainLF);
    EXPECT_EQ(reverb.record.echoTime, defaults.echoTime);
    EXPECT_EQ(reverb.record.hfReference, defaults.hfReference);
    // Numbers beyond 13 do not exist for the standard reverb.
    EXPECT_EQ(p->setFloat(20, 2000.0f), noSuchParameter);
    const float pan[3] = {0, 0, 1};
    // The first element, 0, is below the 0.892 minimum of this parameter, hence 2. The EAX reverb
    // would accept the same vector as a pan under number 11.
    EXPECT_EQ(p->setFloatVector(11, pan), badValue);  // 11 is the air absorption here
    // copyFrom carries the whole record, pans included.
    auto eax = make(type::eaxReverb);
    // Only the up component is set, to a value other than the default, so reading 0.5 back from
    // the copy shows that the pan was carried over.
    const float ahead[3] = {0.0f, 0.5f, 0.0f};
    ASSERT_EQ(eax->setFloatVector(14, ahead), accepted);
    auto other = make(type::eaxReverb);
    other->copyFrom(*eax);
    float back[3] = {0, 0, 0};
    ASSERT_TRUE(other->getFloatVector(14, back));
    EXPECT_FLOAT_EQ(back[1], 0.5f);
    // A standard reverb is not copied into an EAX reverb: the types differ.
    EXPECT_THROW(other->copyFrom(*p), slib::IntegrityFailureException);
}

// There is no range to check, only finiteness. The three refusals are followed by a read that must
// still give the -1 set first.
TEST(EffectParameters, DedicatedGainAcceptsAnyFiniteValue) {
    auto lfe = make(type::dedicatedLowFrequency);
    EXPECT_EQ(lfe->setFloat(1, -1.0f), accepted);
    EXPECT_FLOAT_EQ(readFloat(*lfe, 1), -1.0f);
    EXPECT_EQ(lfe->setFloat(1, std::numeric_limits<float>::infinity()), badValue);
    EXPECT_EQ(lfe->setFloat(1, -std::numeric_limits<float>::infinity()), badValue);
    EXPECT_EQ(lfe->setFloat(1, nan), badValue);
    EXPECT_FLOAT_EQ(readFloat(*lfe, 1), -1.0f);
    // 1 would be a valid gain, but the gain has no integer form, so the answer is 1 and not 2.
    EXPECT_EQ(lfe->setInteger(1, 1), noSuchParameter);
}

}  // namespace
