// The source functions on a context: every setter and getter form with its
// ranges and errors, offsets, AL_BUFFER, queues and the play family, with
// and without suspension.

#include "app/quorldll/source_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quorl/parameter_merge.h"
#include "quorl/test_buffers.h"
#include "support/temp_dir.h"

namespace {

using namespace quorl;

// Non-finite inputs for the refusal cases. They need separate rows because NaN makes every ordered
// comparison false: a check written as "value < 0 means refuse" lets NaN through, and a check with
// just a lower bound lets positive infinity through.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Calls the source functions directly on a context and checks the codes they return. The tests
// play the renderer's part themselves, either by writing its progress into the shared record with
// renderProgress or by calling mergePendingParameters, so playback stands exactly where a test
// puts it. gtest builds a new fixture for each test, which is why names and reference counts can
// be compared with fixed numbers.
class SourceFunctionsTest : public ::testing::Test {
protected:
    // Takes the first name of a new context, which is 1. Later expectations lean on that: further
    // sources start at 2, and the render copy of this one is sources[0].
    void SetUp() override { ASSERT_EQ(genSources(context, 1, &source), AL_NO_ERROR); }

    float getFloat(std::int32_t param) {
        // The preset is a value no test expects, so a getter that reports success without writing
        // anything shows up as a wrong result rather than a plausible zero.
        float value = -12345.0f;
        EXPECT_EQ(getSourceFloat(context, source, param, &value), AL_NO_ERROR);
        return value;
    }
    std::int32_t getInt(std::int32_t param) {
        // Same preset as in getFloat. The call must also succeed, so getInt cannot be used where a
        // refusal is expected; those cases call getSourceInt directly.
        std::int32_t value = -12345;
        EXPECT_EQ(getSourceInt(context, source, param, &value), AL_NO_ERROR);
        return value;
    }
    // Queues the buffers in list order with one call, by their names as an application would. A
    // failed ASSERT leaves just this helper, not the calling test, which then runs on with a queue
    // that was not filled.
    void queue(std::initializer_list<Buffer*> list) {
        std::vector<std::uint32_t> names;
        for (Buffer* b : list)
            names.push_back(b->name);
        ASSERT_EQ(queueSourceBuffers(context, buffers.pool, source,
                                     static_cast<std::int32_t>(names.size()), names.data()),
                  AL_NO_ERROR);
    }
    // Returns the code instead of checking it, so that the caller's ASSERT_EQ can stop the test
    // itself.
    std::int32_t play() { return changeSourceStates(context, SourceTransition::play, 1, &source); }
    // What the render thread's write-back does as playback goes on.
    void renderProgress(std::uint32_t index, std::uint32_t frame) {
        Source& shared = context.shared.sourceOf(source);
        // Marks the last play or offset change as taken over by the renderer. Those calls set
        // overwrite_buf, so a position written here with the flag still set would not look like
        // the renderer's own.
        shared.overwrite_buf = false;
        shared.buf_index = index;
        // The position is fixed point with 16 fraction bits: frame 10 is stored as 10 * 65536 =
        // 655360. The cast comes before the shift because a 32-bit shift would lose the top bits
        // from frame 65536 on.
        shared.buf_pointer = static_cast<std::uint64_t>(frame) << 16;
    }

    // Members are built in this order and destroyed in reverse, so the settings root is in place
    // before the context is constructed and goes away after it. Keep it first.
    qvtest::ScopedSettingsRoot settings;
    test::TestBuffers buffers;  // outlives the context, which drops its references
    Context context{1};
    std::uint32_t source = 0;
};

// ---- Float parameters through alSourcef and read back through alGetSourcef.

struct FloatCase {
    // Handed to SCOPED_TRACE, so a failure inside the shared loop body names its row.
    const char* what;
    std::int32_t param;
    float value;
    std::int32_t code;
    float readBack;  // after the call (the default when refused)
};

// Sends each value to a source with default parameters, then checks the code, the value read back
// and the dirty flag. A refused row must read the default: "gain negative" sends -0.5, gets
// AL_INVALID_VALUE and reads 1.0. Rows sit on or just past the limits where there are any, such as
// air absorption 10 accepted and 10.5 refused, so moving a limit breaks a row.
TEST_F(SourceFunctionsTest, FloatParameterTable) {
    const FloatCase cases[] = {
        {"gain 4", AL_GAIN, 4.0f, AL_NO_ERROR, 4.0f},
        {"gain 0", AL_GAIN, 0.0f, AL_NO_ERROR, 0.0f},
        {"gain negative", AL_GAIN, -0.5f, AL_INVALID_VALUE, 1.0f},
        {"gain infinite", AL_GAIN, kInf, AL_INVALID_VALUE, 1.0f},
        {"gain nan", AL_GAIN, kNaN, AL_INVALID_VALUE, 1.0f},
        {"pitch 0", AL_PITCH, 0.0f, AL_NO_ERROR, 0.0f},
        {"pitch 2.5", AL_PITCH, 2.5f, AL_NO_ERROR, 2.5f},
        {"pitch infinite", AL_PITCH, kInf, AL_INVALID_VALUE, 1.0f},
        {"pitch negative", AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
        {"min gain 1", AL_MIN_GAIN, 1.0f, AL_NO_ERROR, 1.0f},
        {"min gain above 1", AL_MIN_GAIN, 1.01f, AL_INVALID_VALUE, 0.0f},
        {"max gain 0.5", AL_MAX_GAIN, 0.5f, AL_NO_ERROR, 0.5f},
        {"max gain negative", AL_MAX_GAIN, -0.1f, AL_INVALID_VALUE, 1.0f},
        {"reference distance", AL_REFERENCE_DISTANCE, 7.5f, AL_NO_ERROR, 7.5f},
        {"reference distance negative", AL_REFERENCE_DISTANCE, -1.0f, AL_INVALID_VALUE, 1.0f},
        {"rolloff", AL_ROLLOFF_FACTOR, 3.0f, AL_NO_ERROR, 3.0f},
        {"rolloff nan", AL_ROLLOFF_FACTOR, kNaN, AL_INVALID_VALUE, 1.0f},
        {"cone outer gain", AL_CONE_OUTER_GAIN, 0.25f, AL_NO_ERROR, 0.25f},
        {"cone outer gain 1.5", AL_CONE_OUTER_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
        {"max distance", AL_MAX_DISTANCE, 100.0f, AL_NO_ERROR, 100.0f},
        {"max distance negative", AL_MAX_DISTANCE, -100.0f, AL_INVALID_VALUE, 3.4028235e38f},
        {"radius", AL_SOURCE_RADIUS, 0.5f, AL_NO_ERROR, 0.5f},
        {"radius negative", AL_SOURCE_RADIUS, -0.5f, AL_INVALID_VALUE, 0.0f},
        {"air absorption 10", AL_AIR_ABSORPTION_FACTOR, 10.0f, AL_NO_ERROR, 10.0f},
        {"air absorption 10.5", AL_AIR_ABSORPTION_FACTOR, 10.5f, AL_INVALID_VALUE, 0.0f},
        {"room rolloff 10", AL_ROOM_ROLLOFF_FACTOR, 10.0f, AL_NO_ERROR, 10.0f},
        {"room rolloff negative", AL_ROOM_ROLLOFF_FACTOR, -1.0f, AL_INVALID_VALUE, 0.0f},
        {"cone outer gainHF", AL_CONE_OUTER_GAINHF, 0.5f, AL_NO_ERROR, 0.5f},
        {"cone outer gainHF 1.5", AL_CONE_OUTER_GAINHF, 1.5f, AL_INVALID_VALUE, 1.0f},
        {"cone inner 90", AL_CONE_INNER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
        {"cone inner 360", AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR, 360.0f},
        {"cone inner 361", AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {"cone outer -1", AL_CONE_OUTER_ANGLE, -1.0f, AL_INVALID_VALUE, 360.0f},
        {"cone outer 45", AL_CONE_OUTER_ANGLE, 45.0f, AL_NO_ERROR, 45.0f},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new source for each row, a refused value would read back what an earlier row
        // stored: "gain negative" would find the 0 left by "gain 0" instead of the default 1. The
        // freed name is handed out again, so `source` stays usable.
        ASSERT_EQ(deleteSources(context, 1, &source), AL_NO_ERROR);
        ASSERT_EQ(genSources(context, 1, &source), AL_NO_ERROR);  // defaults again
        // Cleared by hand so that the check below sees the effect of this one call, not of the
        // source's creation.
        context.shared.sourceOf(source).paramsDirty = false;
        EXPECT_EQ(sourceFloat(context, source, c.param, c.value), c.code);
        // Compares with a few units of rounding allowed, which the cone angles need: they are
        // stored as half the angle in radians and converted back on reading.
        EXPECT_FLOAT_EQ(getFloat(c.param), c.readBack);
        // Holds in both directions: an accepted value has to set the flag, and a refused one has
        // to leave it clear.
        EXPECT_EQ(context.shared.sourceOf(source).paramsDirty, c.code == AL_NO_ERROR);
    }
}

// The source is valid and the getters get real pointers, because a bad name or a null pointer
// would be reported first and hide the enum error. 0x7777 stands for a parameter that the forms
// called here do not accept; the other parameters exist, but in another form. AL_LOOPING, for
// example, is set through the integer call and refused by the float one.
TEST_F(SourceFunctionsTest, ParametersAFormDoesNotKnowAreInvalidEnums) {
    float f = 0;
    std::int32_t i = 0;
    EXPECT_EQ(sourceFloat(context, source, AL_LOOPING, 1.0f), AL_INVALID_ENUM);
    EXPECT_EQ(sourceFloat(context, source, AL_POSITION, 1.0f), AL_INVALID_ENUM);
    EXPECT_EQ(sourceFloat(context, source, 0x7777, 1.0f), AL_INVALID_ENUM);
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_GAIN, 1), AL_INVALID_ENUM);
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_STEREO_ANGLES, 1), AL_INVALID_ENUM);
    EXPECT_EQ(sourceFloat3(context, source, AL_GAIN, 1, 2, 3), AL_INVALID_ENUM);
    EXPECT_EQ(sourceInt3(context, source, AL_ORIENTATION, 1, 2, 3), AL_INVALID_ENUM);
    EXPECT_EQ(getSourceFloat(context, source, AL_LOOPING, &f), AL_INVALID_ENUM);
    EXPECT_EQ(getSourceInt(context, source, AL_GAIN, &i), AL_INVALID_ENUM);
    EXPECT_EQ(getSourceInt(context, source, AL_CONE_OUTER_GAIN, &i), AL_INVALID_ENUM);
    float v[3];
    EXPECT_EQ(getSourceFloat3(context, source, AL_ORIENTATION, &v[0], &v[1], &v[2]),
              AL_INVALID_ENUM);
    std::int32_t iv[3];
    // The send filter can be set through sourceInt3 and sourceIntVector but not read back, so the
    // getter refuses a parameter that the setter of the same shape takes.
    EXPECT_EQ(getSourceIntVector(context, source, AL_AUXILIARY_SEND_FILTER, iv), AL_INVALID_ENUM);
}

// ---- Integer parameters through alSourcei and read back through alGetSourcei.

struct IntCase {
    // Names the row in the failure trace, as in FloatCase; readBack is again the default when the
    // value is refused.
    const char* what;
    std::int32_t param;
    std::int32_t value;
    std::int32_t code;
    std::int32_t readBack;
};

// Covers what the integer form adds to the float one. The on/off parameters take 0 and 1 and
// refuse other values, including 2 and -1. The state can be read but not set, which gives
// AL_INVALID_OPERATION instead of an enum error. For AL_BUFFER and AL_DIRECT_FILTER, 0 means none
// and is accepted, while a name that does not exist is an invalid value.
TEST_F(SourceFunctionsTest, IntegerParameterTable) {
    const IntCase cases[] = {
        {"relative 1", AL_SOURCE_RELATIVE, 1, AL_NO_ERROR, 1},
        {"relative 2", AL_SOURCE_RELATIVE, 2, AL_INVALID_VALUE, 0},
        {"looping 1", AL_LOOPING, 1, AL_NO_ERROR, 1},
        {"looping 2", AL_LOOPING, 2, AL_INVALID_VALUE, 0},
        {"looping -1", AL_LOOPING, -1, AL_INVALID_VALUE, 0},
        {"gainHF auto 0", AL_DIRECT_FILTER_GAINHF_AUTO, 0, AL_NO_ERROR, 0},
        {"gainHF auto 3", AL_DIRECT_FILTER_GAINHF_AUTO, 3, AL_INVALID_VALUE, 1},
        {"send gain auto 0", AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, 0, AL_NO_ERROR, 0},
        {"send gainHF auto 0", AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, 0, AL_NO_ERROR, 0},
        {"cone inner 90", AL_CONE_INNER_ANGLE, 90, AL_NO_ERROR, 90},
        {"cone inner 1", AL_CONE_INNER_ANGLE, 1, AL_NO_ERROR, 0},
        {"cone inner 361", AL_CONE_INNER_ANGLE, 361, AL_INVALID_VALUE, 360},
        {"cone outer 0", AL_CONE_OUTER_ANGLE, 0, AL_NO_ERROR, 0},
        {"cone outer 360", AL_CONE_OUTER_ANGLE, 360, AL_NO_ERROR, 360},
        {"cone outer -1", AL_CONE_OUTER_ANGLE, -1, AL_INVALID_VALUE, 360},
        {"reference distance", AL_REFERENCE_DISTANCE, 5, AL_NO_ERROR, 5},
        {"reference distance negative", AL_REFERENCE_DISTANCE, -1, AL_INVALID_VALUE, 1},
        {"rolloff", AL_ROLLOFF_FACTOR, 2, AL_NO_ERROR, 2},
        {"max distance", AL_MAX_DISTANCE, 1000, AL_NO_ERROR, 1000},
        // The default maximum distance does not fit an int: it saturates.
        {"max distance negative", AL_MAX_DISTANCE, -1, AL_INVALID_VALUE, 2147483647},
        {"state", AL_SOURCE_STATE, AL_PLAYING, AL_INVALID_OPERATION, AL_INITIAL},
        {"buffer unknown", AL_BUFFER, 99, AL_INVALID_VALUE, 0},
        {"buffer 0", AL_BUFFER, 0, AL_NO_ERROR, 0},
        {"direct filter unknown", AL_DIRECT_FILTER, 3, AL_INVALID_VALUE, 0},
        {"direct filter 0", AL_DIRECT_FILTER, 0, AL_NO_ERROR, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the defaults for each row, as in the float table. Otherwise "looping 2" would
        // read the 1 that "looping 1" had stored, and its refusal could not be told from a stored
        // value.
        ASSERT_EQ(deleteSources(context, 1, &source), AL_NO_ERROR);
        ASSERT_EQ(genSources(context, 1, &source), AL_NO_ERROR);
        EXPECT_EQ(sourceInt(context, buffers.pool, source, c.param, c.value), c.code);
        EXPECT_EQ(getInt(c.param), c.readBack);
    }
}

// The engine keeps half the angle in radians as a float; read back as an
// integer the degrees are truncated, so an angle whose half-angle converts
// back to just under a whole number reads as the number below.
TEST_F(SourceFunctionsTest, ConeAnglesReadBackTruncatedAsIntegers) {
    struct Case {
        float degrees;
        std::int32_t asInt;
    };
    // One degree is stored as the float nearest to pi / 360, about 0.0087266, which converts back
    // to slightly less than 1 and truncates to 0; 179 and 359 lose one in the same way. 360
    // survives because the float nearest to pi lies a little above pi, so the result does not fall
    // below 360. 45.5 and 359.9 just lose their fraction.
    const Case cases[] = {
        {0.0f, 0},   {0.6f, 0},     {1.0f, 0},     {7.0f, 7},     {45.5f, 45},
        {90.0f, 90}, {179.0f, 178}, {359.0f, 358}, {359.9f, 359}, {360.0f, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The source is not recreated here: every angle in the table is in range, so each call
        // overwrites the one before.
        ASSERT_EQ(sourceFloat(context, source, AL_CONE_OUTER_ANGLE, c.degrees), AL_NO_ERROR);
        EXPECT_EQ(getInt(AL_CONE_OUTER_ANGLE), c.asInt);
        // The float getter does not truncate, so 359 reads as about 359 here although the integer
        // getter gives 358. The tolerance grows with the angle, from 0.0001 at 0 degrees to about
        // 0.036 at 360; the added 1 keeps it above zero for the first row.
        EXPECT_NEAR(getFloat(AL_CONE_OUTER_ANGLE), c.degrees, 1e-4f * (c.degrees + 1.0f));
        // Looks at the stored form itself: dividing by 360 instead of 180 gives half the angle, so
        // 90 degrees must be held as about 0.7854.
        EXPECT_NEAR(context.shared.sourceOf(source).coneOuterAngle, c.degrees * M_PI / 360.0, 1e-6);
    }
    // Set as integers, the same way.
    const std::int32_t whole[][2] = {{1, 0}, {7, 7}, {90, 90}, {179, 178}, {359, 358}};
    // Repeats the check through the integer setter and on the inner angle, so both setters and
    // both angles are shown to use the same conversion. The smallest angle is 1, so the tolerance
    // below needs no added constant.
    for (const auto& w : whole) {
        SCOPED_TRACE(w[0]);
        ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_CONE_INNER_ANGLE, w[0]), AL_NO_ERROR);
        EXPECT_EQ(getInt(AL_CONE_INNER_ANGLE), w[1]);
        EXPECT_NEAR(getFloat(AL_CONE_INNER_ANGLE), w[0], 1e-4f * w[0]);
    }
}

// Reading a float parameter as an integer drops the fraction instead of rounding, so 2.9 gives 2
// and 0.7 gives 0. The later lines read values nobody has set and so pin down the defaults of a
// new source: undetermined type, initial state, empty queue, automatic filter gain on.
TEST_F(SourceFunctionsTest, IntegerGettersOfFloatValues) {
    ASSERT_EQ(sourceFloat(context, source, AL_REFERENCE_DISTANCE, 2.9f), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_REFERENCE_DISTANCE), 2);
    ASSERT_EQ(sourceFloat(context, source, AL_ROLLOFF_FACTOR, 0.7f), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_ROLLOFF_FACTOR), 0);
    EXPECT_EQ(getInt(AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(getInt(AL_SOURCE_STATE), AL_INITIAL);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(getInt(AL_DIRECT_FILTER_GAINHF_AUTO), 1);
}

// ---- Vector forms.

TEST_F(SourceFunctionsTest, ThreeValueParametersInEveryForm) {
    // Writes through each of the four setter forms and reads back through a getter of either type,
    // so the forms are shown to share one stored value. Every write uses new numbers, because a
    // setter that did nothing would otherwise pass on the values left by the one before.
    for (std::int32_t param : {AL_POSITION, AL_VELOCITY, AL_DIRECTION}) {
        SCOPED_TRACE(param);
        float f[3] = {0, 0, 0};
        std::int32_t i[3] = {0, 0, 0};
        context.shared.sourceOf(source).paramsDirty = false;  // as after a merge
        // These values are exact in binary, so the float comparisons below can ask for equality.
        // -2.75 also settles the direction of the integer conversion: toward zero, to -2, not down
        // to -3.
        ASSERT_EQ(sourceFloat3(context, source, param, 1.5f, -2.75f, 3.0f), AL_NO_ERROR);
        EXPECT_TRUE(context.shared.sourceOf(source).paramsDirty);
        ASSERT_EQ(getSourceFloat3(context, source, param, &f[0], &f[1], &f[2]), AL_NO_ERROR);
        EXPECT_EQ(f[0], 1.5f);
        EXPECT_EQ(f[1], -2.75f);
        EXPECT_EQ(f[2], 3.0f);
        ASSERT_EQ(getSourceInt3(context, source, param, &i[0], &i[1], &i[2]), AL_NO_ERROR);
        EXPECT_EQ(i[0], 1);
        EXPECT_EQ(i[1], -2);
        EXPECT_EQ(i[2], 3);

        const float fv[3] = {4.0f, 5.0f, 6.0f};
        ASSERT_EQ(sourceFloatVector(context, source, param, fv), AL_NO_ERROR);
        ASSERT_EQ(getSourceFloatVector(context, source, param, f), AL_NO_ERROR);
        EXPECT_EQ(f[2], 6.0f);

        // Cleared again because the float calls above have set it; without this the check after
        // sourceInt3 would pass whatever that call did.
        context.shared.sourceOf(source).paramsDirty = false;
        ASSERT_EQ(sourceInt3(context, source, param, -7, 8, 9), AL_NO_ERROR);
        EXPECT_TRUE(context.shared.sourceOf(source).paramsDirty);
        ASSERT_EQ(getSourceIntVector(context, source, param, i), AL_NO_ERROR);
        EXPECT_EQ(i[0], -7);
        EXPECT_EQ(i[2], 9);

        // The values written here are also the ones the refused calls below must leave in place.
        const std::int32_t iv[3] = {10, 11, 12};
        ASSERT_EQ(sourceIntVector(context, buffers.pool, source, param, iv), AL_NO_ERROR);
        ASSERT_EQ(getSourceFloatVector(context, source, param, f), AL_NO_ERROR);
        EXPECT_EQ(f[1], 11.0f);

        // A value that is not finite is refused and changes nothing.
        EXPECT_EQ(sourceFloat3(context, source, param, 0.0f, kNaN, 0.0f), AL_INVALID_VALUE);
        // The infinity is in the first component, while the NaN above is in the second, so testing
        // a single component would not be enough to refuse both.
        const float infinite[3] = {kInf, 0.0f, 0.0f};
        EXPECT_EQ(sourceFloatVector(context, source, param, infinite), AL_INVALID_VALUE);
        ASSERT_EQ(getSourceFloatVector(context, source, param, f), AL_NO_ERROR);
        // Still 10 from the integer vector. A setter that stored components as it checked them
        // would have left 0 here from the NaN call, whose first component is valid, or infinity
        // from the other.
        EXPECT_EQ(f[0], 10.0f);
    }
    // A position too far for an int saturates.
    ASSERT_EQ(sourceFloat3(context, source, AL_POSITION, 1e20f, -1e20f, 0.0f), AL_NO_ERROR);
    std::int32_t i[3];
    ASSERT_EQ(getSourceIntVector(context, source, AL_POSITION, i), AL_NO_ERROR);
    EXPECT_EQ(i[0], 2147483647);
    // The smallest int has to be written as a difference, since 2147483648 does not fit an int and
    // the minus sign is applied after the literal is read.
    EXPECT_EQ(i[1], -2147483647 - 1);
}

// Covers the parameters with two and six values, which go through the vector forms. `f` is sized
// for the larger of them; the stereo angle calls use its first two elements.
TEST_F(SourceFunctionsTest, OrientationAndStereoAngles) {
    float f[6];
    ASSERT_EQ(getSourceFloatVector(context, source, AL_STEREO_ANGLES, f), AL_NO_ERROR);
    // A new source has NaN angles. isnan is needed because NaN is not equal to itself, so an
    // equality check would fail on the right value.
    EXPECT_TRUE(std::isnan(f[0]));
    EXPECT_TRUE(std::isnan(f[1]));
    const float angles[2] = {0.5f, -0.5f};
    ASSERT_EQ(sourceFloatVector(context, source, AL_STEREO_ANGLES, angles), AL_NO_ERROR);
    ASSERT_EQ(getSourceFloatVector(context, source, AL_STEREO_ANGLES, f), AL_NO_ERROR);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -0.5f);
    // Setting the angles also raises a separate flag in the record. Code that sets stereoAngles by
    // another path has to keep the two in step.
    EXPECT_TRUE(context.shared.sourceOf(source).stereoAnglesSet);
    const float badAngles[2] = {0.5f, kNaN};
    EXPECT_EQ(sourceFloatVector(context, source, AL_STEREO_ANGLES, badAngles), AL_INVALID_VALUE);

    const float orientation[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(sourceFloatVector(context, source, AL_ORIENTATION, orientation), AL_NO_ERROR);
    ASSERT_EQ(getSourceFloatVector(context, source, AL_ORIENTATION, f), AL_NO_ERROR);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(f[k], orientation[k]);
    // The infinity sits in the last of the six values, so the refusal shows that the check runs to
    // the end of the array and not just over the first vector.
    const float badOrientation[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, kInf};
    EXPECT_EQ(sourceFloatVector(context, source, AL_ORIENTATION, badOrientation), AL_INVALID_VALUE);
    const std::int32_t intOrientation[6] = {0, 0, -1, 0, 1, 0};
    ASSERT_EQ(sourceIntVector(context, buffers.pool, source, AL_ORIENTATION, intOrientation),
              AL_NO_ERROR);
    // Whole numbers set as integers have to return unchanged through the stored floats, in the
    // same order.
    std::int32_t i[6];
    ASSERT_EQ(getSourceIntVector(context, source, AL_ORIENTATION, i), AL_NO_ERROR);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(i[k], intOrientation[k]);
    // Two-value and six-value parameters exist only in the vector forms.
    EXPECT_EQ(sourceFloat(context, source, AL_ORIENTATION, 1.0f), AL_INVALID_ENUM);
    // Stereo angles have no integer form at all. The array passed is longer than two values, so
    // the parameter is what gets refused here, not the data.
    EXPECT_EQ(sourceIntVector(context, buffers.pool, source, AL_STEREO_ANGLES, intOrientation),
              AL_INVALID_ENUM);
}

// A vector form given a scalar parameter must touch one element. The pointers here lead to single
// variables, so reading or writing a second element would go outside them.
TEST_F(SourceFunctionsTest, ScalarParametersThroughTheVectorForms) {
    const float gain = 0.25f;
    ASSERT_EQ(sourceFloatVector(context, source, AL_GAIN, &gain), AL_NO_ERROR);
    float f = 0;
    ASSERT_EQ(getSourceFloatVector(context, source, AL_GAIN, &f), AL_NO_ERROR);
    EXPECT_EQ(f, 0.25f);
    const std::int32_t looping = 1;
    ASSERT_EQ(sourceIntVector(context, buffers.pool, source, AL_LOOPING, &looping), AL_NO_ERROR);
    std::int32_t i = 0;
    ASSERT_EQ(getSourceIntVector(context, source, AL_LOOPING, &i), AL_NO_ERROR);
    EXPECT_EQ(i, 1);
}

// The order of the checks: pointers, then the name, then the parameter, then
// the value.
TEST_F(SourceFunctionsTest, ChecksComeInTheirOrder) {
    // Name 42 was not generated. The calls below break several rules at once, and the code
    // returned tells which check ran first. getSourceFloat with an unknown name, an unknown
    // parameter and a null pointer returns AL_INVALID_VALUE, so the pointer is looked at before
    // the other two.
    const std::uint32_t unknown = 42;
    float f;
    std::int32_t i;
    EXPECT_EQ(getSourceFloat(context, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getSourceInt(context, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    // Here the name and the parameter are good and one pointer of the three is null, in the second
    // place and then in the third, which is enough for a refusal.
    EXPECT_EQ(getSourceFloat3(context, source, AL_POSITION, &f, nullptr, &f), AL_INVALID_VALUE);
    EXPECT_EQ(getSourceInt3(context, source, AL_POSITION, &i, &i, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(sourceFloatVector(context, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(sourceIntVector(context, buffers.pool, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getSourceFloatVector(context, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(getSourceIntVector(context, unknown, 0x7777, nullptr), AL_INVALID_VALUE);
    // With pointers out of the way the name decides: it is reported although the parameter is
    // unknown and the value negative. The next line shows that 0 is not a source name even with a
    // valid parameter and value.
    EXPECT_EQ(sourceFloat(context, unknown, 0x7777, -1.0f), AL_INVALID_NAME);
    EXPECT_EQ(sourceFloat(context, 0, AL_GAIN, 1.0f), AL_INVALID_NAME);
    EXPECT_EQ(sourceInt(context, buffers.pool, unknown, 0x7777, -1), AL_INVALID_NAME);
    EXPECT_EQ(sourceFloat3(context, unknown, 0x7777, kNaN, 0, 0), AL_INVALID_NAME);
    EXPECT_EQ(sourceInt3(context, unknown, 0x7777, 0, 0, 0), AL_INVALID_NAME);
    EXPECT_EQ(getSourceFloat(context, unknown, 0x7777, &f), AL_INVALID_NAME);
    EXPECT_EQ(getSourceInt(context, unknown, AL_SOURCE_STATE, &i), AL_INVALID_NAME);
    // The name is now valid, so the unknown parameter is reported rather than the negative value.
    // A range check needs a known parameter to say what the range is.
    EXPECT_EQ(sourceFloat(context, source, 0x7777, -1.0f), AL_INVALID_ENUM);
    // A deleted name is no source.
    ASSERT_EQ(deleteSources(context, 1, &source), AL_NO_ERROR);
    EXPECT_FALSE(isSource(context, source));
    EXPECT_EQ(sourceFloat(context, source, AL_GAIN, 1.0f), AL_INVALID_NAME);
}

// ---- Creation and deletion.

TEST_F(SourceFunctionsTest, GenerateAndDelete) {
    // Source 1 belongs to the fixture, so the literals below stand for these three: 2, 3 and 4.
    std::uint32_t names[3] = {0, 0, 0};
    EXPECT_EQ(genSources(context, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(genSources(context, 1, nullptr), AL_INVALID_VALUE);
    ASSERT_EQ(genSources(context, 3, names), AL_NO_ERROR);
    // The two refused calls above used up no names, or the numbering would start later than 2.
    EXPECT_EQ(names[0], 2u);
    EXPECT_EQ(names[2], 4u);
    EXPECT_TRUE(isSource(context, 3));
    EXPECT_FALSE(isSource(context, 0));
    EXPECT_FALSE(isSource(context, 5));

    // One invalid name in the list: nothing is deleted.
    const std::uint32_t withUnknown[2] = {2, 9};
    // An unknown name in a deletion is AL_INVALID_VALUE, whereas the parameter calls answer
    // AL_INVALID_NAME for the same mistake. The names have to be checked in full before the first
    // is deleted, since source 2 comes first in the list and must survive.
    EXPECT_EQ(deleteSources(context, 2, withUnknown), AL_INVALID_VALUE);
    EXPECT_TRUE(isSource(context, 2));
    EXPECT_EQ(deleteSources(context, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(deleteSources(context, 1, nullptr), AL_INVALID_VALUE);

    // A name listed twice is deleted once: the buffer's count falls once.
    Buffer* b = buffers.make(10);
    const std::uint32_t bufferName = b->name;
    ASSERT_EQ(queueSourceBuffers(context, buffers.pool, 3, 1, &bufferName), AL_NO_ERROR);
    ASSERT_EQ(b->queueRefCount.load(), 1);
    const std::uint32_t twice[2] = {3, 3};
    // The buffer's count is 1 at this point, so releasing the queue once per listing instead of
    // once per source would take it to -1.
    ASSERT_EQ(deleteSources(context, 2, twice), AL_NO_ERROR);
    EXPECT_EQ(b->queueRefCount.load(), 0);
    EXPECT_FALSE(isSource(context, 3));
    // The lowest deleted name is reused, with the defaults.
    std::uint32_t again = 0;
    ASSERT_EQ(genSources(context, 1, &again), AL_NO_ERROR);
    EXPECT_EQ(again, 3u);
    // The record is used again along with the name, so it must not bring back the buffer that was
    // queued on the deleted source.
    EXPECT_EQ(context.shared.sourceOf(3).queue.getLength(), 0u);
}

// ---- AL_BUFFER and queues.

TEST_F(SourceFunctionsTest, StaticBuffer) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    const std::uint32_t empty = buffers.pool.createBuffer();  // a name without data
    // Having a name is not enough for AL_BUFFER: a buffer without data is refused just as an
    // unknown name is.
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(empty)),
              AL_INVALID_VALUE);
    ASSERT_EQ(
        sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(a->name)),
        AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_SOURCE_TYPE), AL_STATIC);
    EXPECT_EQ(getInt(AL_BUFFER), static_cast<std::int32_t>(a->name));
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 1);
    // An attached buffer counts one reference. The test follows this count on both buffers,
    // because a reference left behind would keep a buffer in use that no source holds.
    EXPECT_EQ(a->queueRefCount.load(), 1);

    // Not while playing or paused.
    ASSERT_EQ(play(), AL_NO_ERROR);
    EXPECT_EQ(
        sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(b->name)),
        AL_INVALID_VALUE);
    // Detaching with 0 is a change of buffer too, so it is refused in the same states and with the
    // same code as attaching another one.
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_BUFFER, 0), AL_INVALID_VALUE);
    ASSERT_EQ(changeSourceStates(context, SourceTransition::pause, 1, &source), AL_NO_ERROR);
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_BUFFER, 0), AL_INVALID_VALUE);
    EXPECT_EQ(getInt(AL_BUFFER), static_cast<std::int32_t>(a->name));

    // Stopped: replaced.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::stop, 1, &source), AL_NO_ERROR);
    ASSERT_EQ(
        sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(b->name)),
        AL_NO_ERROR);
    // Replacing moves the reference: the old buffer falls to 0 and the new one rises to 1. The
    // source stays stopped; a new buffer does not take it back to the initial state.
    EXPECT_EQ(a->queueRefCount.load(), 0);
    EXPECT_EQ(b->queueRefCount.load(), 1);
    EXPECT_EQ(getInt(AL_SOURCE_STATE), AL_STOPPED);

    // A static source takes no queue.
    const std::uint32_t aName = a->name;
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 1, &aName), AL_INVALID_OPERATION);
    std::uint32_t out = 0;
    // The source is stopped, a state in which a streaming source may give up its whole queue, so
    // the refusal comes from the static type and not from the state.
    EXPECT_EQ(unqueueSourceBuffers(context, source, 1, &out), AL_INVALID_OPERATION);

    // Detaching drops the last reference and also takes the type back to undetermined, as on a new
    // source.
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_BUFFER, 0), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(b->queueRefCount.load(), 0);
}

TEST_F(SourceFunctionsTest, QueueAndUnqueue) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    Buffer* otherRate = buffers.make(100, AL_FORMAT_MONO16, 22050.0f);
    Buffer* otherFormat = buffers.make(100, AL_FORMAT_STEREO16);
    // 77 names no buffer. The valid name comes first on purpose, so a call that queued as it went
    // would leave one buffer behind.
    std::uint32_t names[2] = {a->name, 77};
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, -1, names), AL_INVALID_VALUE);
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 1, nullptr), AL_INVALID_VALUE);
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, 9, 1, names), AL_INVALID_NAME);
    // An unknown name anywhere: nothing is queued.
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 2, names), AL_INVALID_NAME);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 0);
    // The call's first buffer stands in for an empty queue's.
    names[1] = otherRate->name;
    // Both buffers exist, but their rates differ. The mismatch lies inside a single call on an
    // empty queue, and it is reported as AL_INVALID_NAME like an unknown buffer. The count of `a`
    // staying 0 shows that the list is checked to its end before a reference is taken.
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 2, names), AL_INVALID_NAME);
    EXPECT_EQ(a->queueRefCount.load(), 0);

    queue({a, b});
    EXPECT_EQ(getInt(AL_SOURCE_TYPE), AL_STREAMING);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 2);
    const std::uint32_t rate = otherRate->name;
    const std::uint32_t format = otherFormat->name;
    // Now the comparison is with buffers already queued: one candidate differs in rate, the other
    // in channel count, and each is refused.
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 1, &rate), AL_INVALID_NAME);
    EXPECT_EQ(queueSourceBuffers(context, buffers.pool, source, 1, &format), AL_INVALID_NAME);

    // Playing: only processed buffers leave.
    ASSERT_EQ(play(), AL_NO_ERROR);
    std::uint32_t out[2] = {0, 0};
    // Playback has just begun, so no buffer is processed yet and even the first one has to stay.
    EXPECT_EQ(unqueueSourceBuffers(context, source, 1, out), AL_INVALID_OPERATION);
    EXPECT_EQ(unqueueSourceBuffers(context, source, -1, out), AL_INVALID_VALUE);
    EXPECT_EQ(unqueueSourceBuffers(context, source, 1, nullptr), AL_INVALID_VALUE);
    // The first buffer is done and the second is 10 frames in. One buffer therefore counts as
    // processed, and AL_BUFFER names the one now playing.
    renderProgress(1, 10);
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(getInt(AL_BUFFER), static_cast<std::int32_t>(b->name));
    // Asking for two with one processed fails as a whole; the call does not hand out the one it
    // could.
    EXPECT_EQ(unqueueSourceBuffers(context, source, 2, out), AL_INVALID_OPERATION);
    ASSERT_EQ(unqueueSourceBuffers(context, source, 1, out), AL_NO_ERROR);
    EXPECT_EQ(out[0], a->name);
    EXPECT_EQ(a->queueRefCount.load(), 0);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 0);
    // Removing the first buffer moves the playing one from index 1 to 0, and the index has to
    // follow. Before the call the offset was 100 + 10 = 110; counted from the new front of the
    // queue it is 10. If the index stayed at 1, it would point past the single buffer left.
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 10);

    // Stopped: the whole queue may go.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::stop, 1, &source), AL_NO_ERROR);
    // This buffer was in the middle of playing and not processed by position. Being stopped is
    // what releases it.
    ASSERT_EQ(unqueueSourceBuffers(context, source, 1, out), AL_NO_ERROR);
    EXPECT_EQ(out[0], b->name);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 0);
}

TEST_F(SourceFunctionsTest, BuffersProcessedByState) {
    // The processed count depends on state and looping as well as position. The same two buffers
    // give 0 when initial, 1 when playing in the second, 0 once looping, and 2 when stopped.
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    queue({a, b});
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 0);  // initial
    ASSERT_EQ(play(), AL_NO_ERROR);
    renderProgress(1, 0);
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 1);
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_LOOPING, 1), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 0);          // a looping queue never finishes
    context.shared.sourceOf(source).state = AL_STOPPED;  // the renderer reached the end
    // Looping is still set, so the stopped state has to be tested before it; the other order would
    // give 0 and the buffers could not be taken back.
    EXPECT_EQ(getInt(AL_BUFFERS_PROCESSED), 2);
}

// ---- Offsets.

TEST_F(SourceFunctionsTest, Offsets) {
    // With an empty queue even offset 0 is refused, since there is no frame it could point to.
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_SAMPLE_OFFSET, 0), AL_INVALID_VALUE);
    EXPECT_EQ(sourceFloat(context, source, AL_SEC_OFFSET, 0.0f), AL_INVALID_VALUE);
    // The numbers are picked for easy conversion: at 1000 Hz, mono and 16 bits, one frame is one
    // millisecond and two bytes. The queue is thus 2000 frames, 4000 bytes or 2 seconds long.
    Buffer* a = buffers.make(1000, AL_FORMAT_MONO16, 1000.0f);
    Buffer* b = buffers.make(1000, AL_FORMAT_MONO16, 1000.0f);
    queue({a, b});
    struct Case {
        const char* what;
        // Selects sourceFloat or sourceInt, since both accept the offset parameters but take the
        // value in different types.
        bool asFloat;
        std::int32_t param;
        float value;
        std::int32_t code;
        std::int32_t samples;  // sample offset after the call
    };
    // The rows depend on their order: the source is not reset, so a refused row must read the
    // offset of the last accepted one. The end is exclusive, 1999 being accepted and 2000 refused.
    // Bytes are cut to whole bytes and then to frames, so 100.7 becomes 100 and then frame 50.
    const Case cases[] = {
        {"samples in the second buffer", false, AL_SAMPLE_OFFSET, 1500, AL_NO_ERROR, 1500},
        {"samples float truncated", true, AL_SAMPLE_OFFSET, 999.9f, AL_NO_ERROR, 999},
        {"last frame", false, AL_SAMPLE_OFFSET, 1999, AL_NO_ERROR, 1999},
        {"end of the queue", false, AL_SAMPLE_OFFSET, 2000, AL_INVALID_VALUE, 1999},
        {"negative samples", false, AL_SAMPLE_OFFSET, -1, AL_INVALID_VALUE, 1999},
        {"negative float samples", true, AL_SAMPLE_OFFSET, -0.5f, AL_INVALID_VALUE, 1999},
        {"huge float samples", true, AL_SAMPLE_OFFSET, 1e12f, AL_INVALID_VALUE, 1999},
        {"bytes", false, AL_BYTE_OFFSET, 2400, AL_NO_ERROR, 1200},
        {"bytes float", true, AL_BYTE_OFFSET, 100.7f, AL_NO_ERROR, 50},
        {"bytes beyond", false, AL_BYTE_OFFSET, 4000, AL_INVALID_VALUE, 50},
        {"seconds", true, AL_SEC_OFFSET, 1.25f, AL_NO_ERROR, 1250},
        {"seconds int", false, AL_SEC_OFFSET, 1, AL_NO_ERROR, 1000},
        {"seconds beyond", true, AL_SEC_OFFSET, 2.0f, AL_INVALID_VALUE, 1000},
        {"seconds nan", true, AL_SEC_OFFSET, kNaN, AL_INVALID_VALUE, 1000},
        {"seconds negative", false, AL_SEC_OFFSET, -1, AL_INVALID_VALUE, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table keeps every value as a float, and the integer rows are cast back. They are
        // whole numbers up to 4000, which a float holds exactly.
        const std::int32_t code = c.asFloat ? sourceFloat(context, source, c.param, c.value)
                                            : sourceInt(context, buffers.pool, source, c.param,
                                                        static_cast<std::int32_t>(c.value));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), c.samples);
        EXPECT_FLOAT_EQ(getFloat(AL_SAMPLE_OFFSET), static_cast<float>(c.samples));
        EXPECT_EQ(getInt(AL_BYTE_OFFSET), 2 * c.samples);
        EXPECT_FLOAT_EQ(getFloat(AL_SEC_OFFSET), c.samples / 1000.0f);
        // Seconds read as an integer are rounded to the nearest, unlike the distances and cone
        // angles, which are truncated. Offset 1500 reads as (1500 + 500) / 1000 = 2, and 999 as 1,
        // while 50 reads as 0.
        EXPECT_EQ(getInt(AL_SEC_OFFSET), (c.samples + 500) / 1000);
    }
    // The new position is still waiting to be taken over by the renderer, which nothing has played
    // here.
    EXPECT_TRUE(context.shared.sourceOf(source).overwrite_buf);
    // The last accepted offset is frame 1000. The first buffer covers frames 0 to 999, so this is
    // the first frame of the second, and the current buffer has to be found by that rule without
    // playback having started.
    EXPECT_EQ(getInt(AL_BUFFER), static_cast<std::int32_t>(b->name));  // frame 1000
    EXPECT_EQ(getInt(AL_SOURCE_STATE), AL_INITIAL);
}

// A block may end exactly at the end of the queue of a source that did not
// loop then; once AL_LOOPING is set, the renderer wraps with the next block,
// so the source reads as at its start. (A source that looped during the
// block is written back wrapped already.)
TEST_F(SourceFunctionsTest, LoopingSourceAtTheEndOfItsQueueIsAtItsStart) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    queue({a, b});
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_LOOPING, 1), AL_NO_ERROR);
    ASSERT_EQ(play(), AL_NO_ERROR);
    // Frame 100 of a 100-frame buffer is one past its last frame, so this is position 200 of a
    // 200-frame queue. The four offset queries must agree on 0 for it.
    renderProgress(1, 100);
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 0);
    EXPECT_EQ(getInt(AL_BYTE_OFFSET), 0);
    EXPECT_EQ(getFloat(AL_SEC_OFFSET), 0.0f);
    EXPECT_EQ(getFloat(AL_SAMPLE_OFFSET), 0.0f);
    // One frame earlier is still a real position, 100 + 99 = 199, so just the exact end is read as
    // the start.
    renderProgress(1, 99);
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 199);
    // Not looping: the end of the queue is its end.
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_LOOPING, 0), AL_NO_ERROR);
    // The same stored position as above reads as 200 once looping is off. The wrap is therefore
    // made on reading, from the current looping setting, and is not written into the record.
    renderProgress(1, 100);
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 200);
}

// ---- The play family.

TEST_F(SourceFunctionsTest, PlayFamilyTransitions) {
    std::uint32_t names[3];
    ASSERT_EQ(genSources(context, 2, names), AL_NO_ERROR);
    // No source has this name. It comes last, after two valid ones, so the calls below meet it at
    // the end of the list.
    names[2] = 50;
    // Fills the two new sources and leaves the fixture's own source empty, as the case that cannot
    // play.
    for (std::uint32_t name : {names[0], names[1]}) {
        const std::uint32_t b = buffers.make(100)->name;
        ASSERT_EQ(queueSourceBuffers(context, buffers.pool, name, 1, &b), AL_NO_ERROR);
    }
    auto state = [&](std::uint32_t name) {
        std::int32_t value = 0;
        EXPECT_EQ(getSourceInt(context, name, AL_SOURCE_STATE, &value), AL_NO_ERROR);
        return value;
    };
    // One invalid name: no source changes.
    for (SourceTransition t : {SourceTransition::play, SourceTransition::stop,
                               SourceTransition::rewind, SourceTransition::pause}) {
        // The same checks hold for all four transitions: an unknown name, a negative count and a
        // null list are refused, while a count of 0 succeeds without doing anything.
        EXPECT_EQ(changeSourceStates(context, t, 3, names), AL_INVALID_NAME);
        EXPECT_EQ(changeSourceStates(context, t, -1, names), AL_INVALID_VALUE);
        EXPECT_EQ(changeSourceStates(context, t, 1, nullptr), AL_INVALID_VALUE);
        EXPECT_EQ(changeSourceStates(context, t, 0, names), AL_NO_ERROR);
    }
    EXPECT_EQ(state(names[0]), AL_INITIAL);
    // An empty queue does not play; the others do.
    const std::uint32_t all[3] = {source, names[0], names[1]};
    // The empty source comes first in the list. It stays initial, yet it neither makes the call
    // fail nor keeps the others from starting.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::play, 3, all), AL_NO_ERROR);
    EXPECT_EQ(state(source), AL_INITIAL);
    EXPECT_EQ(state(names[0]), AL_PLAYING);
    EXPECT_EQ(state(names[1]), AL_PLAYING);
    ASSERT_EQ(changeSourceStates(context, SourceTransition::pause, 1, &names[0]), AL_NO_ERROR);
    EXPECT_EQ(state(names[0]), AL_PAUSED);
    // Pausing a paused source succeeds and changes nothing, so an application need not ask for the
    // state first.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::pause, 1, &names[0]), AL_NO_ERROR);
    EXPECT_EQ(state(names[0]), AL_PAUSED);
    ASSERT_EQ(changeSourceStates(context, SourceTransition::stop, 1, &names[0]), AL_NO_ERROR);
    EXPECT_EQ(state(names[0]), AL_STOPPED);
    // Rewind is given a stopped source and a playing one, and takes both to initial.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::rewind, 2, names), AL_NO_ERROR);
    EXPECT_EQ(state(names[0]), AL_INITIAL);
    EXPECT_EQ(state(names[1]), AL_INITIAL);
    ASSERT_EQ(changeSourceStates(context, SourceTransition::stop, 1, &names[0]), AL_NO_ERROR);
    EXPECT_EQ(state(names[0]), AL_INITIAL);  // stop needs playing or paused
}

TEST_F(SourceFunctionsTest, PlayRestartsAPlayingSource) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    queue({a, b});
    ASSERT_EQ(play(), AL_NO_ERROR);
    renderProgress(1, 30);
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 130);
    // Play on a source that is already playing starts again at the front of the queue: the offset
    // goes from 100 + 30 = 130 to 0. Resuming from the current position belongs to paused sources.
    ASSERT_EQ(play(), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_SAMPLE_OFFSET), 0);
    // renderProgress had cleared this flag. Play must set it again, or the restart would not be
    // marked for the renderer to take over.
    EXPECT_TRUE(context.shared.sourceOf(source).overwrite_buf);
}

// ---- Filters and sends.

TEST_F(SourceFunctionsTest, DirectFilterTakesACopy) {
    const std::uint32_t filter = context.shared.createFilter();
    // A reference into the shared filter list, so writes through it change the filter itself.
    // Names start at 1 because 0 means no filter, hence the index is the name minus 1.
    vell3::gf::FilterParametersWithDeletedFlag& record = context.shared.filters[filter - 1];
    record.setType(vell3::gf::FilterParameters::kLowPass);
    record.gainHF = 0.1f;
    record.gain = 0.5f;
    record.slope = 2;
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_DIRECT_FILTER,
                        static_cast<std::int32_t>(filter)),
              AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_DIRECT_FILTER), static_cast<std::int32_t>(filter));
    // Also a reference: the checks below see each later change of the source without fetching it
    // again.
    const Source& shared = context.shared.sourceOf(source);
    EXPECT_EQ(shared.directFilter.type, vell3::gf::FilterParameters::kLowPass);
    EXPECT_EQ(shared.directFilter.gainHF, 0.1f);
    EXPECT_EQ(shared.directFilter.gain, 0.5f);
    EXPECT_EQ(shared.directFilter.slope, 2);
    // A later change of the filter does not reach the source.
    record.gainHF = 0.9f;
    // The source holds the values from the moment of attaching. To pass on a changed filter,
    // AL_DIRECT_FILTER has to be set again.
    EXPECT_EQ(shared.directFilter.gainHF, 0.1f);
    // 0 detaches; a deleted filter is refused.
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_DIRECT_FILTER, 0), AL_NO_ERROR);
    // Detaching puts back type 0 and gains of 1 rather than leaving the low-pass values behind
    // with no filter named.
    EXPECT_EQ(shared.directFilter.type, 0);
    EXPECT_EQ(shared.directFilter.gain, 1.0f);
    EXPECT_EQ(shared.directFilter.gainHF, 1.0f);
    // Deletion is a flag and the record stays in the list, so looking up a filter has to test the
    // flag as well as the range of the name.
    record.deleted = true;
    EXPECT_EQ(sourceInt(context, buffers.pool, source, AL_DIRECT_FILTER,
                        static_cast<std::int32_t>(filter)),
              AL_INVALID_VALUE);
    EXPECT_EQ(getInt(AL_DIRECT_FILTER), 0);
}

TEST_F(SourceFunctionsTest, AuxiliarySends) {
    const std::uint32_t slot = context.shared.createAuxSlot();
    const std::uint32_t filter = context.shared.createFilter();
    context.shared.filters[filter - 1].setType(vell3::gf::FilterParameters::kHighPass);
    context.shared.filters[filter - 1].gainLF = 0.3f;
    struct Case {
        const char* what;
        // In the order of the call's three values: slot, number of the send, filter. For slot and
        // filter 0 means none, but send 0 is a real send.
        std::int32_t slot, index, filter;
        std::int32_t code;
    };
    // The rows build on one another and the result is checked after the loop. Sends run from 0 to
    // 3, so 4 and -1 are just outside, and 0x7fffffff would overflow an int if anything were added
    // to it before the comparison. The last two rows aim at send 0, which the first row has set
    // and which must stay as it was.
    const Case cases[] = {
        {"slot, send 0, no filter", static_cast<std::int32_t>(slot), 0, 0, AL_NO_ERROR},
        {"slot, send 3, filter", static_cast<std::int32_t>(slot), 3,
         static_cast<std::int32_t>(filter), AL_NO_ERROR},
        {"no slot", 0, 1, 0, AL_NO_ERROR},
        {"send 4", static_cast<std::int32_t>(slot), 4, 0, AL_INVALID_VALUE},
        {"send -1", static_cast<std::int32_t>(slot), -1, 0, AL_INVALID_VALUE},
        {"huge send", static_cast<std::int32_t>(slot), 0x7fffffff, 0, AL_INVALID_VALUE},
        {"unknown slot", 9, 0, 0, AL_INVALID_VALUE},
        {"unknown filter", static_cast<std::int32_t>(slot), 0, 9, AL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sourceInt3(context, source, AL_AUXILIARY_SEND_FILTER, c.slot, c.index, c.filter),
                  c.code);
    }
    const Source& shared = context.shared.sourceOf(source);
    // One record per send. Send 2 is not addressed by the table; send 1 was set to no slot, so it
    // reads 0.
    ASSERT_EQ(shared.sends.getLength(), 4u);
    EXPECT_EQ(shared.sends[0].slot, slot);
    EXPECT_EQ(shared.sends[0].filter.type, 0);
    EXPECT_EQ(shared.sends[1].slot, 0u);
    EXPECT_EQ(shared.sends[3].filterName, filter);
    // As with the direct filter, the send stores the filter's values next to its name.
    EXPECT_EQ(shared.sends[3].filter.type, vell3::gf::FilterParameters::kHighPass);
    EXPECT_EQ(shared.sends[3].filter.gainLF, 0.3f);
    // Through the vector form.
    const std::int32_t values[3] = {0, 3, 0};
    // Slot 0 and filter 0 clear send 3, so the name copied there earlier must go as well as the
    // slot.
    ASSERT_EQ(sourceIntVector(context, buffers.pool, source, AL_AUXILIARY_SEND_FILTER, values),
              AL_NO_ERROR);
    EXPECT_EQ(shared.sends[3].slot, 0u);
    EXPECT_EQ(shared.sends[3].filterName, 0u);
    // A deleted slot cannot be named.
    context.shared.auxSlots[slot - 1].value.deleted = true;
    // The name is still within the range of the slot list; the deleted flag is what makes it
    // invalid.
    EXPECT_EQ(sourceInt3(context, source, AL_AUXILIARY_SEND_FILTER, static_cast<std::int32_t>(slot),
                         0, 0),
              AL_INVALID_VALUE);
}

// ---- Suspension.

TEST_F(SourceFunctionsTest, SuspendedChangesWaitForProcess) {
    Buffer* a = buffers.make(100);
    queue({a});
    // The argument says whether suspension is supported. From here on setters write to the
    // deferred copy, and processWith folds that into the shared one.
    context.suspendWith(true);
    ASSERT_EQ(sourceFloat(context, source, AL_GAIN, 0.5f), AL_NO_ERROR);
    ASSERT_EQ(play(), AL_NO_ERROR);
    // The shared copy, which the renderer reads, has neither yet; the API
    // already reports the new state.
    EXPECT_EQ(context.shared.sourceOf(source).gain, 1.0f);
    EXPECT_EQ(context.shared.sourceOf(source).state, AL_INITIAL);
    EXPECT_EQ(getInt(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(getFloat(AL_GAIN), 0.5f);
    context.processWith(true);
    EXPECT_EQ(context.shared.sourceOf(source).gain, 0.5f);
    EXPECT_EQ(context.shared.sourceOf(source).state, AL_PLAYING);
}

TEST_F(SourceFunctionsTest, SuspendedPauseTakesEffectAtOnce) {
    Buffer* a = buffers.make(100);
    queue({a});
    ASSERT_EQ(play(), AL_NO_ERROR);
    context.shared.sourceOf(source).overwrite_buf = false;  // merged by the renderer
    context.suspendWith(true);
    // Unlike play, a pause goes through to the shared record while suspended, so the sound stops
    // without waiting for process.
    ASSERT_EQ(changeSourceStates(context, SourceTransition::pause, 1, &source), AL_NO_ERROR);
    EXPECT_EQ(context.shared.sourceOf(source).state, AL_PAUSED);
    EXPECT_EQ(getInt(AL_SOURCE_STATE), AL_PAUSED);
    context.processWith(true);
    // The fold back must not undo the pause with the playing state that the source had when
    // suspension began.
    EXPECT_EQ(context.shared.sourceOf(source).state, AL_PAUSED);
}

TEST_F(SourceFunctionsTest, SuspendedQueueChangesTheSharedQueue) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(100);
    context.suspendWith(true);
    // Queues the buffers while suspended. The rest of the test compares both records, since the
    // queue must not wait for process as the gain does.
    queue({a, b});
    // The queue follows playback at once; the deferred record keeps up.
    EXPECT_EQ(context.shared.sourceOf(source).queue.getLength(), 2u);
    EXPECT_EQ(context.deferred.sourceOf(source).queue.getLength(), 2u);
    EXPECT_EQ(getInt(AL_BUFFERS_QUEUED), 2);
    // Two records list the buffer, but it is counted once. Counting the deferred copy too would
    // leave a reference over after process.
    EXPECT_EQ(a->queueRefCount.load(), 1);
    // A deferred play folded back keeps the source streaming.
    ASSERT_EQ(play(), AL_NO_ERROR);
    context.processWith(true);
    EXPECT_EQ(context.shared.sourceOf(source).type, AL_STREAMING);
    EXPECT_EQ(context.shared.sourceOf(source).state, AL_PLAYING);
    EXPECT_EQ(getInt(AL_SOURCE_TYPE), AL_STREAMING);
    // Unqueueing while suspended, from a stopped source.
    context.shared.sourceOf(source).state = AL_STOPPED;
    context.shared.sourceOf(source).overwrite_buf = false;
    context.suspendWith(true);
    std::uint32_t out[2];
    // The stopped state was set before suspending, so the whole queue may go, and it has to leave
    // both records together.
    ASSERT_EQ(unqueueSourceBuffers(context, source, 2, out), AL_NO_ERROR);
    EXPECT_EQ(context.shared.sourceOf(source).queue.getLength(), 0u);
    EXPECT_EQ(context.deferred.sourceOf(source).queue.getLength(), 0u);
    EXPECT_EQ(b->queueRefCount.load(), 0);
    context.processWith(true);
    // If the deferred queue had kept its buffers, process would bring them back here, although
    // their references are already given up.
    EXPECT_EQ(context.shared.sourceOf(source).queue.getLength(), 0u);
}

// AL_BUFFER and play while suspended: the renderer keeps the old buffer
// until the last process, then takes the new one, and only the new one stays
// referenced (the old one may be refilled, the new one may not).
TEST_F(SourceFunctionsTest, SuspendedBufferAndPlayHandTheNewBufferOverAtProcess) {
    Buffer* a = buffers.make(100);
    Buffer* b = buffers.make(200);
    ASSERT_EQ(
        sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(a->name)),
        AL_NO_ERROR);
    // Called by hand in place of the render thread, so each handover happens at a known point.
    // After it the render copy holds the first buffer.
    mergePendingParameters(context.render, context.shared, vell3::src::Approach::Off, nullptr);
    ASSERT_EQ(context.render.sources[0].queue[0], a);

    context.suspendWith(true);
    ASSERT_EQ(
        sourceInt(context, buffers.pool, source, AL_BUFFER, static_cast<std::int32_t>(b->name)),
        AL_NO_ERROR);
    ASSERT_EQ(play(), AL_NO_ERROR);
    EXPECT_EQ(getInt(AL_BUFFER), static_cast<std::int32_t>(b->name));
    mergePendingParameters(context.render, context.shared, vell3::src::Approach::Off, nullptr);
    // This merge runs in the middle of the suspension and must see neither change: the API already
    // names the new buffer while the render copy keeps the old one and does not play.
    EXPECT_EQ(context.render.sources[0].queue[0], a);
    EXPECT_EQ(context.render.sources[0].state, AL_INITIAL);

    context.processWith(true);
    mergePendingParameters(context.render, context.shared, vell3::src::Approach::Off, nullptr);
    const Source& rendered = context.render.sources[0];
    ASSERT_EQ(rendered.queue.getLength(), 1u);
    EXPECT_EQ(rendered.queue[0], b);
    EXPECT_EQ(rendered.state, AL_PLAYING);
    // The new buffer starts at its first frame, with no position carried over from the old one.
    EXPECT_EQ(rendered.buf_index, 0u);
    EXPECT_EQ(rendered.buf_pointer, 0u);
    // Needs both holders to let go: the shared record at process and the render copy at the merge
    // after it.
    EXPECT_FALSE(a->isInUse());
    EXPECT_TRUE(b->isInUse());
}

TEST_F(SourceFunctionsTest, SuspendedFilterLookUpReadsTheSharedFilters) {
    const std::uint32_t filter = context.shared.createFilter();
    context.shared.filters[filter - 1].setType(vell3::gf::FilterParameters::kLowPass);
    context.suspendWith(true);
    // The filter's values are copied into the deferred record at this call, and process later
    // carries the copy, not just the name, to the shared source.
    ASSERT_EQ(sourceInt(context, buffers.pool, source, AL_DIRECT_FILTER,
                        static_cast<std::int32_t>(filter)),
              AL_NO_ERROR);
    EXPECT_EQ(context.deferred.sourceOf(source).directFilterName, filter);
    EXPECT_EQ(context.shared.sourceOf(source).directFilterName, 0u);
    context.processWith(true);
    EXPECT_EQ(context.shared.sourceOf(source).directFilter.type,
              vell3::gf::FilterParameters::kLowPass);
}

// Suspension switched off in the configuration: every call works on the
// shared copy.
TEST_F(SourceFunctionsTest, UnsupportedSuspensionChangesTheSharedCopy) {
    context.suspendWith(false);
    // The argument false turns the call into no suspension at all, so the setter below has no
    // deferred copy to write to, and processWith(false) has nothing to fold back.
    EXPECT_FALSE(context.isSuspended());
    ASSERT_EQ(sourceFloat(context, source, AL_GAIN, 0.5f), AL_NO_ERROR);
    EXPECT_EQ(context.shared.sourceOf(source).gain, 0.5f);
    context.processWith(false);
    EXPECT_EQ(context.shared.sourceOf(source).gain, 0.5f);
}

TEST_F(SourceFunctionsTest, SourcesCreatedWhileSuspended) {
    context.suspendWith(true);
    std::uint32_t name = 0;
    ASSERT_EQ(genSources(context, 1, &name), AL_NO_ERROR);
    // The new name follows the fixture's source although the shared list does not grow until
    // process, so names are given out from the deferred list while suspended.
    EXPECT_EQ(name, 2u);
    EXPECT_TRUE(isSource(context, name));
    EXPECT_EQ(context.shared.sources.getLength(), 1u);
    Buffer* a = buffers.make(100);
    const std::uint32_t aName = a->name;
    // Queueing has to work on a source that has no shared record yet, since shared.sources still
    // holds one entry here.
    ASSERT_EQ(queueSourceBuffers(context, buffers.pool, name, 1, &aName), AL_NO_ERROR);
    ASSERT_EQ(changeSourceStates(context, SourceTransition::play, 1, &name), AL_NO_ERROR);
    std::int32_t state = 0;
    ASSERT_EQ(getSourceInt(context, name, AL_SOURCE_STATE, &state), AL_NO_ERROR);
    EXPECT_EQ(state, AL_PLAYING);
    context.processWith(true);
    // Process adds the missing record to the shared list and brings the playing state and the
    // queue over with it, under the name the application already holds.
    ASSERT_EQ(context.shared.sources.getLength(), 2u);
    EXPECT_EQ(context.shared.sourceOf(name).state, AL_PLAYING);
    EXPECT_EQ(context.shared.sourceOf(name).queue.getLength(), 1u);
}

}  // namespace
