// AL global state and listener functions on a context without a render
// thread: every parameter through every form, the checks' order and codes,
// read-back, conversions and the Doppler clamp speed.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api_test_support.h"

namespace {

using apitest::BareContextTest;
using apitest::clearErrors;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// These accessors return references into the context's shared parameter set, so a test can reset a
// block by assigning to it or read the stored value without a query. While the context is
// suspended, setter calls do not show up here until it is processed again.
class AlState : public BareContextTest {
protected:
    quorl::ListenerParameters& listener() { return context->shared.listener; }
    quorl::GlobalParameters& globals() { return context->shared.globals; }
};

// alGetError returns the recorded code and clears it, so reading it after each of the three calls
// proves that each one records its own error. With a single read at the end, two silent calls
// would go unnoticed.
TEST_F(AlState, CapabilitiesDoNotExist) {
    for (ALenum cap : {0, 1, 0xC000, AL_SOURCE_RELATIVE}) {
        alEnable(cap);
        EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
        alDisable(cap);
        EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
        // The refused query still has to return something, and that is false, in addition to the
        // error code.
        EXPECT_FALSE(alIsEnabled(cap));
        EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    }
}

// One setter call with one float: the code it must record and the value that the query for param
// must give afterwards.
struct ScalarCase {
    const char* what;
    void (*set)(ALfloat);
    float value;
    ALenum error;
    float stored;  // what the query gives afterwards (the old value when refused)
    // Names the state that set changes. A row that pairs a setter with another setter's enum would
    // read back an untouched default, and a refused row would then pass without testing anything.
    ALenum param;
};

TEST_F(AlState, DopplerAndSpeedOfSound) {
    // Shared by two rows because the two setters treat it differently. The factor accepts -1e-8
    // but refuses -1e-7, while the velocity still accepts -1e-7 and refuses only -1e-6. A slightly
    // negative value that is accepted is stored as 0, not as given.
    const float tiny = -1e-7f;
    // Refused rows expect the defaults: 1 for factor and velocity, 343.3 for the speed of sound.
    // Speed has no tolerance around zero like the other two, since 0 itself is refused.
    const std::vector<ScalarCase> cases = {
        {"factor 2", alDopplerFactor, 2.0f, AL_NO_ERROR, 2.0f, AL_DOPPLER_FACTOR},
        {"factor -1e-8", alDopplerFactor, -1e-8f, AL_NO_ERROR, 0.0f, AL_DOPPLER_FACTOR},
        {"factor -1e-7", alDopplerFactor, tiny, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_FACTOR},
        {"factor -1e-6", alDopplerFactor, -1e-6f, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_FACTOR},
        {"factor NaN", alDopplerFactor, kNaN, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_FACTOR},
        {"factor inf", alDopplerFactor, kInf, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_FACTOR},
        {"velocity -1e-7", alDopplerVelocity, tiny, AL_NO_ERROR, 0.0f, AL_DOPPLER_VELOCITY},
        {"velocity -1e-6", alDopplerVelocity, -1e-6f, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_VELOCITY},
        {"velocity 3", alDopplerVelocity, 3.0f, AL_NO_ERROR, 3.0f, AL_DOPPLER_VELOCITY},
        {"velocity NaN", alDopplerVelocity, kNaN, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_VELOCITY},
        {"velocity inf", alDopplerVelocity, kInf, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_VELOCITY},
        {"speed 340", alSpeedOfSound, 340.0f, AL_NO_ERROR, 340.0f, AL_SPEED_OF_SOUND},
        {"speed 0", alSpeedOfSound, 0.0f, AL_INVALID_VALUE, 343.3f, AL_SPEED_OF_SOUND},
        {"speed -1", alSpeedOfSound, -1.0f, AL_INVALID_VALUE, 343.3f, AL_SPEED_OF_SOUND},
        {"speed NaN", alSpeedOfSound, kNaN, AL_INVALID_VALUE, 343.3f, AL_SPEED_OF_SOUND},
        {"speed inf", alSpeedOfSound, kInf, AL_INVALID_VALUE, 343.3f, AL_SPEED_OF_SOUND},
    };
    for (const ScalarCase& c : cases) {
        // Back to the defaults before every row, so that a refused row can expect the default.
        // Without this, "velocity NaN" would read the 3 left by the row before it.
        globals() = quorl::GlobalParameters();
        c.set(c.value);
        // Must be read before the query below. Reading clears the code, so the check after the
        // query shows that the query itself recorded nothing.
        EXPECT_EQ(alGetError(), c.error) << c.what;
        EXPECT_EQ(alGetFloat(c.param), c.stored) << c.what;
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << c.what;
    }
}

// The clamp speed is speed of sound * velocity / factor, kept as a stored value that the setters
// refresh. The calls build on each other here, with no reset in between, so changing one value
// shifts the expectations further down.
TEST_F(AlState, DopplerClampSpeed) {
    alSpeedOfSound(340.0f);
    // Factor and velocity are still at their default of 1, so the result is the speed of sound
    // itself.
    EXPECT_EQ(globals().dopplerClampSpeed, 340.0f);
    alDopplerFactor(4.0f);
    alDopplerVelocity(2.0f);
    // 340 * 2 / 4 = 170. Factor and velocity differ, so swapping them in the formula would give
    // 680 and fail.
    EXPECT_EQ(globals().dopplerClampSpeed, 340.0f * 2.0f / 4.0f);
    alDopplerVelocity(0.0f);
    EXPECT_EQ(globals().dopplerClampSpeed, 0.0f);
    // The quotient is 340 * 1e-12 / 4 = 8.5e-11. Both it and the velocity lie under 1e-10, so this
    // case does not settle which of the two is compared with the limit; it only fixes that the
    // result becomes exactly 0.
    alDopplerVelocity(1e-12f);
    EXPECT_EQ(globals().dopplerClampSpeed, 0.0f);  // below 1e-10
    alDopplerVelocity(1.0f);
    // 340 * 1 / 4. The earlier zero leaves no trace, because the speed is worked out again from
    // the three stored inputs and not scaled from its previous value.
    EXPECT_EQ(globals().dopplerClampSpeed, 85.0f);
    // Each setter recomputes it on its own.
    alDopplerFactor(2.0f);
    // 340 * 1 / 2, changed by the factor alone.
    EXPECT_EQ(globals().dopplerClampSpeed, 170.0f);
    alSpeedOfSound(100.0f);
    // 100 * 1 / 2, changed by the speed of sound alone.
    EXPECT_EQ(globals().dopplerClampSpeed, 50.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Runs through the accepted models in an order that ends on the clamped exponent model, which the
// refused call after the loop relies on.
TEST_F(AlState, DistanceModels) {
    for (ALenum model :
         {AL_NONE, AL_INVERSE_DISTANCE, AL_INVERSE_DISTANCE_CLAMPED, AL_LINEAR_DISTANCE,
          AL_LINEAR_DISTANCE_CLAMPED, AL_EXPONENT_DISTANCE, AL_EXPONENT_DISTANCE_CLAMPED}) {
        alDistanceModel(model);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), model);
        // The boolean form does not test for nonzero here. It is true for the clamped inverse
        // model alone, so the other nonzero enums read as false.
        EXPECT_EQ(alGetBoolean(AL_DISTANCE_MODEL),
                  model == AL_INVERSE_DISTANCE_CLAMPED ? AL_TRUE : AL_FALSE);
    }
    // The value right after the last model, AL_EXPONENT_DISTANCE_CLAMPED (0xD006), so it tests the
    // upper edge of the accepted range.
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The refused call leaves the model from the loop's last pass in place.
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_EXPONENT_DISTANCE_CLAMPED);
}

// Each state value has one stored type, and the four query forms convert from it. The first half
// checks the conversions, the second half the refusals.
TEST_F(AlState, QueryFormsConvert) {
    EXPECT_TRUE(alGetBoolean(AL_DISTANCE_MODEL));  // the default, clamped inverse
    EXPECT_EQ(alGetFloat(AL_DISTANCE_MODEL), static_cast<float>(AL_INVERSE_DISTANCE_CLAMPED));
    EXPECT_EQ(alGetDouble(AL_DISTANCE_MODEL), static_cast<double>(AL_INVERSE_DISTANCE_CLAMPED));
    EXPECT_EQ(alGetInteger(AL_DOPPLER_FACTOR), 1);
    alDopplerFactor(0.9f);
    // The integer form drops the fraction, so 0.9 becomes 0 and not 1. The boolean form tests the
    // stored float and not that integer, which is why the next line still expects true.
    EXPECT_EQ(alGetInteger(AL_DOPPLER_FACTOR), 0);
    EXPECT_TRUE(alGetBoolean(AL_DOPPLER_FACTOR));
    // The double carries the float's own rounding. Comparing with the literal 0.9 would fail,
    // since 0.9f widened to double is a slightly different number.
    EXPECT_EQ(alGetDouble(AL_DOPPLER_FACTOR), static_cast<double>(0.9f));
    alDopplerFactor(0.0f);
    EXPECT_FALSE(alGetBoolean(AL_DOPPLER_FACTOR));
    // The default of 343.3 with its fraction dropped.
    EXPECT_EQ(alGetInteger(AL_SPEED_OF_SOUND), 343);
    alSpeedOfSound(3e30f);
    // 3e30 is far beyond the integer range. The query must limit it to the largest ALint, because
    // a plain cast of such a float is undefined behaviour in C++.
    EXPECT_EQ(alGetInteger(AL_SPEED_OF_SOUND), std::numeric_limits<ALint>::max());
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    // Refused queries: the zero of the form, and the code.
    EXPECT_EQ(alGetFloat(AL_GAIN), 0.0f);
    // Gain is a listener and source parameter, not global state, so the global query does not know
    // it.
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The renderer is a valid enum, but only for alGetString; the numeric forms refuse it.
    EXPECT_EQ(alGetInteger(AL_RENDERER), 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // Only the first call settles the order of the checks: AL_GAIN would be an invalid enum, yet
    // the null pointer must win. The other three pass a valid parameter and show that each form
    // checks its pointer.
    for (const std::function<void()>& call :
         std::vector<std::function<void()>>{[] { alGetBooleanv(AL_GAIN, nullptr); },
                                            [] { alGetIntegerv(AL_DOPPLER_FACTOR, nullptr); },
                                            [] { alGetFloatv(AL_DOPPLER_FACTOR, nullptr); },
                                            [] { alGetDoublev(AL_DOPPLER_FACTOR, nullptr); }}) {
        call();
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);  // the null output before the parameter
    }
}

TEST_F(AlState, Strings) {
    ASSERT_TRUE(alcMakeContextCurrent(nullptr));  // no context needed
    struct Case {
        ALenum param;
        const char* text;
    };
    for (const Case c :
         {Case{AL_NO_ERROR, "There is no current error."},
          Case{AL_INVALID_NAME, "Invalid name parameter."},
          Case{AL_INVALID_ENUM, "Invalid enum parameter value."},
          Case{AL_INVALID_VALUE, "Invalid parameter."}, Case{AL_INVALID_OPERATION, "Illegal call."},
          Case{AL_OUT_OF_MEMORY, "Unable to allocate memory."}, Case{AL_VERSION, "1.1"},
          Case{AL_RENDERER, "Quenvaris v2.7.4zq"},
          Case{AL_EXTENSIONS,
               "AL_EXT_BFORMAT AL_EXT_DOUBLE AL_EXT_EXPONENT_DISTANCE AL_EXT_FLOAT32 "
               "AL_EXT_FOLDBACK AL_EXT_IMA4 AL_EXT_LINEAR_DISTANCE AL_EXT_MCFORMATS "
               "AL_EXT_MULAW AL_EXT_MULAW_BFORMAT AL_EXT_MULAW_MCFORMATS AL_EXT_OFFSET "
               "AL_EXT_SOURCE_RADIUS AL_EXT_STEREO_ANGLES"}}) {
        EXPECT_STREQ(alGetString(c.param), c.text) << c.param;
    }
    // Only the presence of a vendor string is required; its text is left open.
    EXPECT_NE(alGetString(AL_VENDOR), nullptr);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // An unknown enum gives null, and the code is recorded although no context is current.
    EXPECT_EQ(alGetString(0xB005), nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

// One listener setter call: what it passes, the code it records and the
// listener it leaves.
struct ListenerCase {
    const char* what;
    std::function<void()> call;
    ALenum error;
    // Runs after refused calls too, where it proves that nothing was stored. It takes the listener
    // by const reference, so unchanged can be passed directly beside the lambdas.
    std::function<void(const quorl::ListenerParameters&)> check;
};

// Compares with a freshly constructed listener, so it means "still at the defaults" and not "same
// as before the call". It is only valid when the listener was reset just before, as the loop in
// ListenerSetters does.
void unchanged(const quorl::ListenerParameters& l) {
    const quorl::ListenerParameters d;
    EXPECT_EQ(l.gain, d.gain);
    EXPECT_EQ(l.metresPerUnit, d.metresPerUnit);
    // All three components are compared so that a half-finished write is caught, such as x being
    // stored before a NaN in y is noticed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.position[i], d.position[i]);
        EXPECT_EQ(l.velocity[i], d.velocity[i]);
        EXPECT_EQ(l.at[i], d.at[i]);
        EXPECT_EQ(l.up[i], d.up[i]);
    }
}

// Together the rows fix the order of the checks: a null pointer first, then the parameter, then
// the value. "fv null unknown" gives an invalid value despite its unknown enum, and "f bad enum
// before bad value" gives an invalid enum despite the negative number.
TEST_F(AlState, ListenerSetters) {
    // The arrays are static so that the lambdas below can name them without capturing anything.
    static const float position[3] = {1.0f, 2.0f, 3.0f};
    // The bad component is in the middle, so a setter that stored while checking would already
    // have written x = 1, and unchanged would fail.
    static const float badPosition[3] = {1.0f, kNaN, 3.0f};
    // Neither vector has unit length, so normalising them on the way in would show: at z would be
    // -1 and up y would be 1.
    static const float orientation[6] = {0.0f, 0.0f, -2.0f, 0.0f, 3.0f, 0.0f};
    // Just one half is zero in this array and in the next, so each half needs its own length check
    // to be refused.
    static const float zeroAt[6] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    static const float zeroUp[6] = {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f};
    static const float infOrientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, kInf, 0.0f};
    static const float gain[1] = {0.25f};
    static const float negativeGain[1] = {-0.5f};
    static const float infGain[1] = {kInf};
    static const ALint ipos[3] = {4, -5, 6};
    static const ALint iorientation[6] = {1, 0, 0, 0, 0, 1};
    static const ALint izeroUp[6] = {1, 0, 0, 0, 0, 0};
    static const ALint igain[1] = {2};
    static const ALint inegativeGain[1] = {-1};
    // The forms do not accept the same parameters. Metres per unit works through alListenerf but
    // is an invalid enum for the fv and iv forms, and gain works through alListeneriv but not
    // through alListeneri.
    const std::vector<ListenerCase> cases = {
        {"f gain", [] { alListenerf(AL_GAIN, 0.5f); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.gain, 0.5f); }},
        {"f gain 0", [] { alListenerf(AL_GAIN, 0.0f); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.gain, 0.0f); }},
        {"f gain -0.5", [] { alListenerf(AL_GAIN, -0.5f); }, AL_INVALID_VALUE, unchanged},
        {"f gain NaN", [] { alListenerf(AL_GAIN, kNaN); }, AL_INVALID_VALUE, unchanged},
        {"f gain inf", [] { alListenerf(AL_GAIN, kInf); }, AL_INVALID_VALUE, unchanged},
        {"f metres", [] { alListenerf(AL_METERS_PER_UNIT, 0.3f); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.metresPerUnit, 0.3f); }},
        {"f metres inf", [] { alListenerf(AL_METERS_PER_UNIT, kInf); }, AL_INVALID_VALUE,
         unchanged},
        {"f position", [] { alListenerf(AL_POSITION, 1.0f); }, AL_INVALID_ENUM, unchanged},
        {"f bad enum before bad value", [] { alListenerf(AL_PITCH, -1.0f); }, AL_INVALID_ENUM,
         unchanged},
        {"3f position", [] { alListener3f(AL_POSITION, 1, 2, 3); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.position[2], 3.0f); }},
        {"3f velocity", [] { alListener3f(AL_VELOCITY, -1, 2, 3); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.velocity[0], -1.0f); }},
        {"3f NaN", [] { alListener3f(AL_POSITION, 1, kNaN, 0); }, AL_INVALID_VALUE, unchanged},
        {"3f inf", [] { alListener3f(AL_VELOCITY, kInf, 0, 0); }, AL_INVALID_VALUE, unchanged},
        {"3f direction", [] { alListener3f(AL_DIRECTION, 0, 0, 0); }, AL_INVALID_ENUM, unchanged},
        {"3f gain", [] { alListener3f(AL_GAIN, 0, 0, 0); }, AL_INVALID_ENUM, unchanged},
        {"fv null", [] { alListenerfv(AL_POSITION, nullptr); }, AL_INVALID_VALUE, unchanged},
        {"fv null unknown", [] { alListenerfv(0x7777, nullptr); }, AL_INVALID_VALUE, unchanged},
        {"fv position", [] { alListenerfv(AL_POSITION, position); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.position[1], 2.0f); }},
        {"fv NaN", [] { alListenerfv(AL_VELOCITY, badPosition); }, AL_INVALID_VALUE, unchanged},
        {"fv gain", [] { alListenerfv(AL_GAIN, gain); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.gain, 0.25f); }},
        {"fv negative gain", [] { alListenerfv(AL_GAIN, negativeGain); }, AL_INVALID_VALUE,
         unchanged},
        {"fv inf gain", [] { alListenerfv(AL_GAIN, infGain); }, AL_INVALID_VALUE, unchanged},
        {"fv orientation", [] { alListenerfv(AL_ORIENTATION, orientation); }, AL_NO_ERROR,
         [](auto& l) {
             EXPECT_EQ(l.at[2], -2.0f);  // stored as given
             EXPECT_EQ(l.up[1], 3.0f);
         }},
        {"fv zero at", [] { alListenerfv(AL_ORIENTATION, zeroAt); }, AL_INVALID_VALUE, unchanged},
        {"fv zero up", [] { alListenerfv(AL_ORIENTATION, zeroUp); }, AL_INVALID_VALUE, unchanged},
        {"fv inf orientation", [] { alListenerfv(AL_ORIENTATION, infOrientation); },
         AL_INVALID_VALUE, unchanged},
        {"fv metres", [] { alListenerfv(AL_METERS_PER_UNIT, gain); }, AL_INVALID_ENUM, unchanged},
        {"i", [] { alListeneri(AL_GAIN, 1); }, AL_INVALID_ENUM, unchanged},
        {"3i position", [] { alListener3i(AL_POSITION, 4, -5, 6); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.position[1], -5.0f); }},
        {"3i gain", [] { alListener3i(AL_GAIN, 1, 1, 1); }, AL_INVALID_ENUM, unchanged},
        {"iv null", [] { alListeneriv(AL_POSITION, nullptr); }, AL_INVALID_VALUE, unchanged},
        {"iv velocity", [] { alListeneriv(AL_VELOCITY, ipos); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.velocity[2], 6.0f); }},
        {"iv gain", [] { alListeneriv(AL_GAIN, igain); }, AL_NO_ERROR,
         [](auto& l) { EXPECT_EQ(l.gain, 2.0f); }},
        {"iv negative gain", [] { alListeneriv(AL_GAIN, inegativeGain); }, AL_INVALID_VALUE,
         unchanged},
        {"iv orientation", [] { alListeneriv(AL_ORIENTATION, iorientation); }, AL_NO_ERROR,
         [](auto& l) {
             EXPECT_EQ(l.at[0], 1.0f);
             EXPECT_EQ(l.up[2], 1.0f);
         }},
        {"iv zero up", [] { alListeneriv(AL_ORIENTATION, izeroUp); }, AL_INVALID_VALUE, unchanged},
        {"iv metres", [] { alListeneriv(AL_METERS_PER_UNIT, igain); }, AL_INVALID_ENUM, unchanged},
    };
    for (const ListenerCase& c : cases) {
        // The checks run inside lambdas and unchanged, whose failure messages would not say which
        // row they belong to; the trace adds its name.
        SCOPED_TRACE(c.what);
        // Needed before every row: unchanged compares with the defaults, and an earlier accepted
        // row would otherwise make a later refused one fail.
        listener() = quorl::ListenerParameters();
        c.call();
        EXPECT_EQ(alGetError(), c.error);
        c.check(listener());
    }
}

TEST_F(AlState, ListenerQueries) {
    alListenerf(AL_GAIN, 0.75f);
    alListenerf(AL_METERS_PER_UNIT, 2.0f);
    alListener3f(AL_POSITION, 1.5f, -2.5f, 3.0f);
    // Values just short of 2 and -2 tell dropping the fraction apart from rounding when they are
    // read as integers below.
    alListener3f(AL_VELOCITY, 1.9f, -1.9f, 0.0f);
    const float orientation[6] = {0.5f, 0.0f, -1.5f, 0.0f, 2.7f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    // Stops here on failure, since every expectation below depends on these five setters having
    // worked.
    ASSERT_EQ(alGetError(), AL_NO_ERROR);

    float f = 0.0f;
    alGetListenerf(AL_GAIN, &f);
    EXPECT_EQ(f, 0.75f);
    alGetListenerf(AL_METERS_PER_UNIT, &f);
    EXPECT_EQ(f, 2.0f);
    float x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(y, -2.5f);
    float v[6] = {};
    alGetListenerfv(AL_ORIENTATION, v);
    EXPECT_EQ(v[2], -1.5f);
    EXPECT_EQ(v[4], 2.7f);
    // Reuses v, whose first element still holds 0.5 from the orientation, so 0.75 can only come
    // from this call.
    alGetListenerfv(AL_GAIN, v);
    EXPECT_EQ(v[0], 0.75f);
    // Starts at 9 so that the expected 0 for z proves a write.
    ALint ix = 9, iy = 9, iz = 9;
    alGetListener3i(AL_VELOCITY, &ix, &iy, &iz);
    EXPECT_EQ(ix, 1);
    // Truncated toward zero: -1.9 gives -1, where rounding down or to the nearest would give -2.
    EXPECT_EQ(iy, -1);
    EXPECT_EQ(iz, 0);
    ALint iv[6] = {};
    alGetListeneriv(AL_ORIENTATION, iv);
    EXPECT_EQ(iv[2], -1);
    EXPECT_EQ(iv[4], 2);
    alGetListeneriv(AL_POSITION, iv);
    EXPECT_EQ(iv[0], 1);
    EXPECT_EQ(iv[1], -2);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    struct Refused {
        const char* what;
        std::function<void()> call;
        ALenum error;
    };
    // The lambdas capture the locals above by reference, which is fine as they run within this
    // test. Reading is narrower than writing in one place: alGetListeneriv refuses gain, although
    // alListeneriv sets it. For the three-output forms, one null pointer is enough to refuse the
    // call.
    const std::vector<Refused> refused = {
        {"f position", [&] { alGetListenerf(AL_POSITION, &f); }, AL_INVALID_ENUM},
        {"f null", [] { alGetListenerf(AL_GAIN, nullptr); }, AL_INVALID_VALUE},
        {"3f gain", [&] { alGetListener3f(AL_GAIN, &x, &y, &z); }, AL_INVALID_ENUM},
        {"3f null", [&] { alGetListener3f(AL_POSITION, &x, nullptr, &z); }, AL_INVALID_VALUE},
        {"fv metres", [&] { alGetListenerfv(AL_METERS_PER_UNIT, v); }, AL_INVALID_ENUM},
        {"fv null", [] { alGetListenerfv(AL_GAIN, nullptr); }, AL_INVALID_VALUE},
        {"i gain", [&] { alGetListeneri(AL_GAIN, iv); }, AL_INVALID_ENUM},
        {"i null", [] { alGetListeneri(AL_GAIN, nullptr); }, AL_INVALID_VALUE},
        {"3i orientation", [&] { alGetListener3i(AL_ORIENTATION, &ix, &iy, &iz); },
         AL_INVALID_ENUM},
        {"3i null", [&] { alGetListener3i(AL_POSITION, nullptr, &iy, &iz); }, AL_INVALID_VALUE},
        {"iv gain", [&] { alGetListeneriv(AL_GAIN, iv); }, AL_INVALID_ENUM},
        {"iv null", [] { alGetListeneriv(AL_POSITION, nullptr); }, AL_INVALID_VALUE},
    };
    for (const Refused& r : refused) {
        r.call();
        EXPECT_EQ(alGetError(), r.error) << r.what;
    }
}

// A suspended context collects changes in a second copy. The API's own queries read that copy, so
// a caller sees its changes at once, while the shared set keeps the old values until
// alcProcessContext takes them over.
TEST_F(AlState, SuspendedChangesGoToTheDeferredCopy) {
    alcSuspendContext(quorl::contextHandle(context));
    ASSERT_TRUE(context->isSuspended());
    alListenerf(AL_GAIN, 0.5f);
    alDopplerFactor(3.0f);
    EXPECT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 3.0f);
    float gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
    // Read directly and not through the API, because a query would return the pending 0.5.
    EXPECT_EQ(context->shared.listener.gain, 1.0f);
    EXPECT_EQ(context->shared.globals.dopplerFactor, 1.0f);
    alcProcessContext(quorl::contextHandle(context));
    EXPECT_EQ(context->shared.listener.gain, 0.5f);
    EXPECT_EQ(context->shared.globals.dopplerFactor, 3.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace
