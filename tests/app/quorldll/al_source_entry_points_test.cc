// The exported source functions: the context check before every argument
// check, error recording, and each setter and getter form reaching the
// current context's source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "api_test_support.h"
#include "app/quorldll/source_functions.h"

namespace {

using apitest::BareContextTest;

// Many of these calls also carry a bad count, value or pointer that would earn another error with
// a context current. Getting AL_INVALID_OPERATION for them shows that the context check comes
// first and that the null pointers are not followed.
TEST(AlSourceEntryPointsWithoutContext, EveryCallRecordsInvalidOperation) {
    qvtest::ScopedSettingsRoot root;
    apitest::clearErrors();
    ALuint name = 1;
    ALfloat f[6] = {};
    ALint i[6] = {};
    const std::function<void()> calls[] = {
        [&] { alGenSources(1, &name); },
        [&] { alGenSources(-1, nullptr); },
        [&] { alDeleteSources(1, &name); },
        [&] { alSourcef(name, AL_GAIN, -1.0f); },
        [&] { alSource3f(name, AL_POSITION, 0, 0, 0); },
        [&] { alSourcefv(name, AL_POSITION, nullptr); },
        [&] { alSourcei(name, AL_LOOPING, 5); },
        [&] { alSource3i(name, AL_POSITION, 0, 0, 0); },
        [&] { alSourceiv(name, AL_POSITION, i); },
        [&] { alGetSourcef(name, AL_GAIN, nullptr); },
        [&] { alGetSource3f(name, AL_POSITION, &f[0], &f[1], &f[2]); },
        [&] { alGetSourcefv(name, AL_POSITION, f); },
        [&] { alGetSourcei(name, AL_SOURCE_STATE, i); },
        [&] { alGetSource3i(name, AL_POSITION, &i[0], &i[1], &i[2]); },
        [&] { alGetSourceiv(name, AL_POSITION, i); },
        [&] { alSourcePlayv(-1, &name); },
        [&] { alSourcePlay(name); },
        [&] { alSourceStop(name); },
        [&] { alSourceRewind(name); },
        [&] { alSourcePause(name); },
        [&] { alSourceQueueBuffers(name, 1, &name); },
        [&] { alSourceUnqueueBuffers(name, 1, &name); },
    };
    for (const auto& call : calls) {
        call();
        // Reading the error clears it, so each call has to record its own.
        EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    }
    // This one has a return value as well: it answers false and still records the error.
    EXPECT_EQ(alIsSource(1), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
}

// Gives each test one generated source in the base fixture's context, and deletes the buffers that
// makeBuffer handed out.
class AlSourceEntryPoints : public BareContextTest {
protected:
    void SetUp() override {
        BareContextTest::SetUp();
        alGenSources(1, &source);
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
    }
    void TearDown() override {
        // The source goes before the buffers, because a buffer still attached to a source is
        // refused deletion.
        alDeleteSources(1, &source);
        if (!buffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
        BareContextTest::TearDown();
    }
    // Uploads silent 16-bit mono samples, two bytes a frame, so 100 frames are 200 bytes. The name
    // is kept for TearDown, so a test must not delete the buffer itself.
    ALuint makeBuffer(ALsizei frames, ALsizei frequency = 44100) {
        ALuint name = 0;
        alGenBuffers(1, &name);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
        alBufferData(name, AL_FORMAT_MONO16, samples.data(), frames * 2, frequency);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        buffers.push_back(name);
        return name;
    }

    ALuint source = 0;
    std::vector<ALuint> buffers;
};

// Three calls fail in different ways, but only the first error is kept until alGetError reads and
// resets it. Asking alIsSource about an unknown name is not an error.
TEST_F(AlSourceEntryPoints, FirstErrorWins) {
    alSourcef(source, AL_GAIN, -1.0f);     // AL_INVALID_VALUE
    alSourcef(source + 5, AL_GAIN, 1.0f);  // AL_INVALID_NAME
    alSourcef(source, 0x7777, 1.0f);       // AL_INVALID_ENUM
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alIsSource(source), AL_TRUE);
    EXPECT_EQ(alIsSource(source + 1), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Every setter form with a value it takes and one it refuses, each read back
// through every getter form that reports the parameter.
TEST_F(AlSourceEntryPoints, SixSetterAndSixGetterForms) {
    // One row: set makes the call, code is the error it must leave, and check reads the parameter
    // back afterwards.
    struct Case {
        const char* what;
        std::function<void()> set;
        ALenum code;
        std::function<void()> check;
    };
    // The -1 fill differs from the values expected here, so a getter that writes nothing is
    // caught.
    auto floatIs = [&](ALenum param, float expected) {
        ALfloat f = -1;
        alGetSourcef(source, param, &f);
        EXPECT_FLOAT_EQ(f, expected);
        ALfloat fv[3] = {-1, -1, -1};
        alGetSourcefv(source, param, fv);
        EXPECT_FLOAT_EQ(fv[0], expected);
    };
    auto intIs = [&](ALenum param, ALint expected) {
        ALint i = -1;
        alGetSourcei(source, param, &i);
        EXPECT_EQ(i, expected);
        ALint iv[3] = {-1, -1, -1};
        alGetSourceiv(source, param, iv);
        EXPECT_EQ(iv[0], expected);
    };
    // The integer getters truncate toward zero, as the casts do: a direction of 0.5, 1.5 must read
    // back as 0, 1.
    auto vectorIs = [&](ALenum param, float x, float y, float z) {
        ALfloat f[3];
        alGetSource3f(source, param, &f[0], &f[1], &f[2]);
        EXPECT_EQ(f[0], x);
        EXPECT_EQ(f[1], y);
        EXPECT_EQ(f[2], z);
        alGetSourcefv(source, param, f);
        EXPECT_EQ(f[2], z);
        ALint i[3];
        alGetSource3i(source, param, &i[0], &i[1], &i[2]);
        EXPECT_EQ(i[0], static_cast<ALint>(x));
        alGetSourceiv(source, param, i);
        EXPECT_EQ(i[1], static_cast<ALint>(y));
    };
    // One element is enough for a scalar parameter, as the vector forms read only the first value
    // for it.
    const ALfloat gains[1] = {0.75f};
    const ALfloat position[3] = {1.0f, 2.0f, -3.5f};
    const ALint looping[1] = {1};
    const ALint velocity[3] = {4, 5, 6};
    // The rows share one source and depend on their order. A refused row checks that the value
    // from an earlier row survived: pitch 1.5 is set, -1.5 is refused, and 1.5 must still be read
    // back.
    const Case cases[] = {
        {"alSourcef", [&] { alSourcef(source, AL_PITCH, 1.5f); }, AL_NO_ERROR,
         [&] { floatIs(AL_PITCH, 1.5f); }},
        {"alSourcef refused", [&] { alSourcef(source, AL_PITCH, -1.5f); }, AL_INVALID_VALUE,
         [&] { floatIs(AL_PITCH, 1.5f); }},
        {"alSourcefv", [&] { alSourcefv(source, AL_GAIN, gains); }, AL_NO_ERROR,
         [&] { floatIs(AL_GAIN, 0.75f); }},
        {"alSourcefv null", [&] { alSourcefv(source, AL_GAIN, nullptr); }, AL_INVALID_VALUE,
         [&] { floatIs(AL_GAIN, 0.75f); }},
        {"alSource3f", [&] { alSource3f(source, AL_DIRECTION, 0.5f, 1.5f, 2.5f); }, AL_NO_ERROR,
         [&] { vectorIs(AL_DIRECTION, 0.5f, 1.5f, 2.5f); }},
        {"alSource3f refused", [&] { alSource3f(source, AL_DIRECTION, NAN, 0, 0); },
         AL_INVALID_VALUE, [&] { vectorIs(AL_DIRECTION, 0.5f, 1.5f, 2.5f); }},
        {"alSourcefv vector", [&] { alSourcefv(source, AL_POSITION, position); }, AL_NO_ERROR,
         [&] { vectorIs(AL_POSITION, 1.0f, 2.0f, -3.5f); }},
        {"alSourcei", [&] { alSourcei(source, AL_SOURCE_RELATIVE, 1); }, AL_NO_ERROR,
         [&] { intIs(AL_SOURCE_RELATIVE, 1); }},
        {"alSourcei refused", [&] { alSourcei(source, AL_SOURCE_RELATIVE, 2); }, AL_INVALID_VALUE,
         [&] { intIs(AL_SOURCE_RELATIVE, 1); }},
        {"alSourceiv", [&] { alSourceiv(source, AL_LOOPING, looping); }, AL_NO_ERROR,
         [&] { intIs(AL_LOOPING, 1); }},
        {"alSource3i", [&] { alSource3i(source, AL_VELOCITY, -1, -2, -3); }, AL_NO_ERROR,
         [&] { vectorIs(AL_VELOCITY, -1, -2, -3); }},
        {"alSource3i unknown", [&] { alSource3i(source, AL_GAIN, 1, 2, 3); }, AL_INVALID_ENUM,
         [&] { vectorIs(AL_VELOCITY, -1, -2, -3); }},
        {"alSourceiv vector", [&] { alSourceiv(source, AL_VELOCITY, velocity); }, AL_NO_ERROR,
         [&] { vectorIs(AL_VELOCITY, 4, 5, 6); }},
        {"cone angle as int", [&] { alSourcei(source, AL_CONE_INNER_ANGLE, 1); }, AL_NO_ERROR,
         [&] {
             // EXPECT_FLOAT_EQ allows a few units in the last place, so a value slightly under 1
             // passes here while the integer getter gives 0.
             floatIs(AL_CONE_INNER_ANGLE, 1.0f);
             intIs(AL_CONE_INNER_ANGLE, 0);  // just under 1, truncated
         }},
        {"state is read-only", [&] { alSourcei(source, AL_SOURCE_STATE, AL_PLAYING); },
         AL_INVALID_OPERATION, [&] { intIs(AL_SOURCE_STATE, AL_INITIAL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        // Read before check runs, so an error from the setter cannot be taken for one from the
        // getters.
        EXPECT_EQ(alGetError(), c.code);
        c.check();
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
}

// Walks one source through its states in order; each step relies on the state and queue the
// previous one left.
TEST_F(AlSourceEntryPoints, PlayFamilyAndQueues) {
    const ALuint a = makeBuffer(100);
    const ALuint b = makeBuffer(100);
    const ALuint other = makeBuffer(100, 22050);
    const ALuint both[2] = {a, b};
    alSourceQueueBuffers(source, 2, both);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Its frequency differs from the 44100 of the buffers already queued, so it is refused and the
    // queue keeps its length of 2.
    alSourceQueueBuffers(source, 1, &other);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALint value = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &value);
    EXPECT_EQ(value, 2);

    // A negative count is refused as a bad value, like every other count.
    for (auto* family : {alSourcePlayv, alSourceStopv, alSourceRewindv, alSourcePausev}) {
        family(-1, &source);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    }
    // The valid name comes before the unknown one, yet the source must stay in its initial state:
    // a list is checked whole before any source in it is started.
    const ALuint withUnknown[3] = {source, source, 99};
    alSourcePlayv(3, withUnknown);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    EXPECT_EQ(value, AL_INITIAL);

    alSourcePlay(source);
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    EXPECT_EQ(value, AL_PLAYING);
    ALuint out[2] = {0, 0};
    alSourceUnqueueBuffers(source, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);  // nothing processed yet
    // The buffer cannot be exchanged while the source plays. The same call is accepted further
    // down, once the source is rewound and its queue is empty.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(a));
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);  // playing
    alSourcePause(source);
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    EXPECT_EQ(value, AL_PAUSED);
    // Stopping counts the whole queue as processed, so both buffers are reported although neither
    // was played to its end.
    alSourceStop(source);
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    EXPECT_EQ(value, AL_STOPPED);
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &value);
    EXPECT_EQ(value, 2);
    alSourceRewind(source);
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    EXPECT_EQ(value, AL_INITIAL);
    // Rewinding does not take back the processed count, so both buffers can still be removed, in
    // the order they were queued. This also empties the queue for the static buffer below.
    alSourceUnqueueBuffers(source, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);

    // A static buffer; then a queued buffer cannot be deleted while queued.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(a));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcei(source, AL_SOURCE_TYPE, &value);
    EXPECT_EQ(value, AL_STATIC);
    alDeleteBuffers(1, &a);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    // Name 0 detaches the buffer. The source type becomes undetermined again, and TearDown can
    // delete the buffer.
    alSourcei(source, AL_BUFFER, 0);
    alGetSourcei(source, AL_SOURCE_TYPE, &value);
    EXPECT_EQ(value, AL_UNDETERMINED);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// The sends a source accepts are the sends the device reports.
TEST_F(AlSourceEntryPoints, SendIndexesFollowTheDeviceSendCount) {
    ALCint sends = 0;
    alcGetIntegerv(alcGetContextsDevice(quorl::contextHandle(context)), ALC_MAX_AUXILIARY_SENDS, 1,
                   &sends);
    ASSERT_EQ(sends, static_cast<ALCint>(quorl::kAuxiliarySendCount));
    ALuint slot = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    // Send indexes count from zero, so the last one accepted is sends - 1 and sends itself is the
    // first one refused.
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), sends - 1, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), sends, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDeleteAuxiliaryEffectSlots(1, &slot);
}

// alcSuspendContext and alcProcessContext with suspension allowed and not.
TEST_F(AlSourceEntryPoints, SuspendAndProcess) {
    const ALuint a = makeBuffer(100);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(a));
    // The second pass reuses the source and context of the first, so each pass has to put the
    // state and gain back to where it began.
    for (bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        vell3::Configuration config;
        config.setDefaults();
        config.Engine.IsSuspendSupported = supported;
        // Stored before the suspend call, whose effect in this pass depends on it.
        ASSERT_TRUE(quorl::storeConfiguration(config));
        // The first pass leaves the source playing. Without the rewind, the second could not tell
        // that alSourcePlay reached the shared record.
        alSourceRewind(source);
        context->shared.sourceOf(source).overwrite_buf = false;  // as after a merge
        alcSuspendContext(quorl::contextHandle(context));
        alSourcef(source, AL_GAIN, 0.5f);
        alSourcePlay(source);
        ALint state = 0;
        // The getter reports the application's latest value, so it says playing even while the
        // shared record is held back by the suspension.
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);
        // With suspension supported, the shared record keeps gain 1.0 and the initial state until
        // alcProcessContext. Without it, both changes go straight through.
        EXPECT_EQ(context->shared.sourceOf(source).gain, supported ? 1.0f : 0.5f);
        EXPECT_EQ(context->shared.sourceOf(source).state, supported ? AL_INITIAL : AL_PLAYING);
        alcProcessContext(quorl::contextHandle(context));
        // Both passes must end alike: the held changes are published now, or were already there
        // and stay.
        EXPECT_EQ(context->shared.sourceOf(source).gain, 0.5f);
        EXPECT_EQ(context->shared.sourceOf(source).state, AL_PLAYING);
        // Restores the starting gain, so that finding 0.5 in the next pass proves a new write.
        alSourcef(source, AL_GAIN, 1.0f);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        // The context functions keep their errors apart from alGetError, so they are checked
        // separately.
        EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    }
}

}  // namespace
