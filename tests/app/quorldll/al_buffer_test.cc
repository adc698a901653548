// AL buffer functions: names, uploads in every format, the checks' order,
// queries, and where replaced or deleted content goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "api_test_support.h"
#include "quorl/sample_format.h"

namespace {

using apitest::BareContextTest;
using apitest::clearErrors;

// Runs the AL buffer calls against the bare context of the base fixture. The tests call the public
// functions and then look behind them, at the buffer records and the context's release lists, to
// see where content went.
class AlBuffer : public BareContextTest {
protected:
    ALuint gen() {
        ALuint name = 0;
        alGenBuffers(1, &name);
        EXPECT_NE(name, 0u);
        return name;
    }
    static ALint get(ALuint name, ALenum param) {
        // A query that is refused leaves this value in place, so a result of -99 means that
        // nothing was written.
        ALint value = -99;
        alGetBufferi(name, param, &value);
        return value;
    }
    // The lock covers the lookup alone. The pointer is used after it is released, so it serves for
    // reading fields while the content is still current and, after a replacement, just for
    // comparing addresses.
    static quorl::Buffer* record(ALuint name) {
        slib::MutexLock api(quorl::apiMutex());
        return quorl::theDevice().buffers.bufferOf(name);
    }
    // Takes the bare context off the device.
    void removeContext() {
        // Both the current context and the device's own are cleared, because the device can have a
        // context that is not current. The fixture's context pointer is kept, so a test can still
        // inspect its lists.
        slib::MutexLock api(quorl::apiMutex());
        quorl::setCurrentContext(nullptr);
        quorl::theDevice().context = nullptr;
        detached = true;
    }
    void TearDown() override {
        // The device gets its context back before the base class tears down. The inner block
        // releases the API mutex before that call.
        if (detached) {
            slib::MutexLock api(quorl::apiMutex());
            quorl::theDevice().context = context;
        }
        BareContextTest::TearDown();
    }
    // Source of the uploads; it must be at least as long as the largest size that a test passes.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096, 0x40);
    bool detached = false;
};

TEST_F(AlBuffer, EveryFormatAcceptsWholeFramesOnly) {
    const quorl::SampleFormatInfo* table = quorl::sampleFormatTable();
    ASSERT_EQ(quorl::sampleFormatCount(), 40u);
    const ALuint name = gen();
    for (std::uint32_t i = 0; i < quorl::sampleFormatCount(); ++i) {
        const quorl::SampleFormatInfo& f = table[i];
        SCOPED_TRACE(f.token);
        const ALsizei frame = static_cast<ALsizei>(f.frameBytes);
        // An empty upload is valid. The order matters: 3 * frame comes last, and the refused
        // uploads below expect to find that size still in place.
        for (ALsizei size : {0, frame, 3 * frame}) {
            alBufferData(name, f.format, bytes.data(), size, 44100);
            ASSERT_EQ(alGetError(), AL_NO_ERROR) << size;
            EXPECT_EQ(get(name, AL_SIZE), size);
            EXPECT_EQ(get(name, AL_CHANNELS), f.channels);
            EXPECT_EQ(get(name, AL_BITS), f.bits);
            EXPECT_EQ(get(name, AL_FREQUENCY), 44100);
        }
        // With one-byte frames every size is whole, so there is nothing to refuse. For a frame of
        // 4 bytes the sizes are 3, 5 and 9, none of them a multiple of 4.
        if (frame > 1) {
            for (ALsizei size : {frame - 1, frame + 1, 2 * frame + 1}) {
                alBufferData(name, f.format, bytes.data(), size, 44100);
                EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << size;
                EXPECT_EQ(get(name, AL_SIZE), 3 * frame);  // the old data stays
            }
        }
    }
    alDeleteBuffers(1, &name);
}

TEST_F(AlBuffer, Ima4FrameCounts) {
    const ALuint name = gen();
    struct Case {
        ALenum format;
        ALsizei size;
        ALenum error;
        std::uint32_t frames;
    };
    // An IMA4 block gives 65 frames and takes 36 bytes per channel. Mono 72 is two blocks, 130
    // frames; stereo 72 is one block, 65 frames; stereo 216 is three, 195 frames. Stereo 36 is
    // half a block and is refused. In 16-bit stereo a frame is 4 bytes, so 100 gives 25 and 102
    // leaves 2 over.
    for (const Case c : {Case{AL_FORMAT_MONO_IMA4, 72, AL_NO_ERROR, 130},
                         Case{AL_FORMAT_MONO_IMA4, 36, AL_NO_ERROR, 65},
                         Case{AL_FORMAT_MONO_IMA4, 40, AL_INVALID_VALUE, 0},
                         Case{AL_FORMAT_STEREO_IMA4, 72, AL_NO_ERROR, 65},
                         Case{AL_FORMAT_STEREO_IMA4, 216, AL_NO_ERROR, 195},
                         Case{AL_FORMAT_STEREO_IMA4, 36, AL_INVALID_VALUE, 0},
                         Case{AL_FORMAT_STEREO16, 100, AL_NO_ERROR, 25},
                         Case{AL_FORMAT_STEREO16, 102, AL_INVALID_VALUE, 0}}) {
        alBufferData(name, c.format, bytes.data(), c.size, 22050);
        EXPECT_EQ(alGetError(), c.error) << c.format << " " << c.size;
        // After a refused upload the record still describes the previous case, so its frame count
        // says nothing about this one.
        if (c.error == AL_NO_ERROR) {
            ASSERT_NE(record(name), nullptr);
            EXPECT_EQ(record(name)->frames, c.frames) << c.format << " " << c.size;
            // Compressed samples have no whole bit depth to report, and the query gives 0 for
            // them.
            EXPECT_EQ(get(name, AL_BITS), c.format == AL_FORMAT_STEREO16 ? 16 : 0);
        }
    }
    alDeleteBuffers(1, &name);
}

TEST_F(AlBuffer, UploadChecksInOrder) {
    const ALuint name = gen();
    struct Case {
        const char* what;
        ALuint name;
        ALenum format;
        const void* data;
        ALsizei size;
        ALsizei frequency;
        ALenum error;
    };
    const void* d = bytes.data();
    // The first four cases each carry two faults, and the error shows which check comes first:
    // size before format, then frequency, format and whole frames each before the name. Null data
    // is an error only when the size is not 0. The last case is 8 bytes, two frames of four
    // one-byte channels.
    for (const Case c :
         {Case{"negative size, bad format", name, 0x7777, d, -2, 44100, AL_INVALID_VALUE},
          Case{"zero frequency, bad name", 0, AL_FORMAT_MONO8, d, 4, 0, AL_INVALID_VALUE},
          Case{"bad format, bad name", 0, 0x7777, d, 4, 44100, AL_INVALID_ENUM},
          Case{"part frame, bad name", 0, AL_FORMAT_MONO16, d, 3, 44100, AL_INVALID_VALUE},
          Case{"null data", name, AL_FORMAT_MONO16, nullptr, 4, 44100, AL_INVALID_VALUE},
          Case{"null data, empty", name, AL_FORMAT_MONO16, nullptr, 0, 44100, AL_NO_ERROR},
          Case{"name 0", 0, AL_FORMAT_MONO16, d, 4, 44100, AL_INVALID_NAME},
          Case{"unknown name", 0x7FFF, AL_FORMAT_MONO16, d, 4, 44100, AL_INVALID_NAME},
          Case{"mu-law B-Format by its other name", name, AL_FORMAT_BFORMAT3D_MULAW, d, 8, 44100,
               AL_NO_ERROR}}) {
        alBufferData(c.name, c.format, c.data, c.size, c.frequency);
        EXPECT_EQ(alGetError(), c.error) << c.what;
    }
    alDeleteBuffers(1, &name);
}

TEST_F(AlBuffer, QueriesOfANameWithoutData) {
    const ALuint name = gen();
    // A name that has had no upload answers like 16-bit mono, while its rate and size are 0.
    EXPECT_EQ(get(name, AL_BITS), 16);
    EXPECT_EQ(get(name, AL_CHANNELS), 1);
    EXPECT_EQ(get(name, AL_FREQUENCY), 0);
    EXPECT_EQ(get(name, AL_SIZE), 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // AL_GAIN is no buffer parameter; the untouched -99 shows that a refused query writes nothing.
    EXPECT_EQ(get(name, AL_GAIN), -99);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(get(0, AL_SIZE), -99);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    // Name 0 would be an error as well, so AL_INVALID_VALUE shows that the pointer is checked
    // before the name.
    alGetBufferi(0, AL_SIZE, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint v = 0;
    alGetBufferiv(name, AL_CHANNELS, &v);
    EXPECT_EQ(v, 1);
    alDeleteBuffers(1, &name);
}

TEST_F(AlBuffer, NoSettableOrFloatParameters) {
    const ALuint name = gen();
    float f = 0, g = 0, h = 0;
    ALint i = 0, j = 0, k = 0;
    const float fv[3] = {};
    const ALint iv[3] = {};
    struct Case {
        const char* what;
        std::function<void(ALuint)> call;
        bool takesPointer;
        bool nullPointer;
    };
    // AL_FREQUENCY is a parameter that the single integer query accepts, so each refusal here
    // comes from the function's form and not from an unknown parameter.
    const std::vector<Case> cases = {
        {"f", [](ALuint n) { alBufferf(n, AL_FREQUENCY, 1.0f); }, false, false},
        {"3f", [](ALuint n) { alBuffer3f(n, AL_FREQUENCY, 1, 2, 3); }, false, false},
        {"i", [](ALuint n) { alBufferi(n, AL_FREQUENCY, 1); }, false, false},
        {"3i", [](ALuint n) { alBuffer3i(n, AL_FREQUENCY, 1, 2, 3); }, false, false},
        {"fv", [&](ALuint n) { alBufferfv(n, AL_FREQUENCY, fv); }, true, false},
        {"iv", [&](ALuint n) { alBufferiv(n, AL_FREQUENCY, iv); }, true, false},
        {"get f", [&](ALuint n) { alGetBufferf(n, AL_FREQUENCY, &f); }, true, false},
        {"get fv", [&](ALuint n) { alGetBufferfv(n, AL_FREQUENCY, &f); }, true, false},
        {"get 3f", [&](ALuint n) { alGetBuffer3f(n, AL_FREQUENCY, &f, &g, &h); }, true, false},
        {"get 3i", [&](ALuint n) { alGetBuffer3i(n, AL_FREQUENCY, &i, &j, &k); }, true, false},
        {"fv null", [](ALuint n) { alBufferfv(n, AL_FREQUENCY, nullptr); }, true, true},
        {"iv null", [](ALuint n) { alBufferiv(n, AL_FREQUENCY, nullptr); }, true, true},
        {"get f null", [](ALuint n) { alGetBufferf(n, AL_FREQUENCY, nullptr); }, true, true},
        {"get 3f null", [&](ALuint n) { alGetBuffer3f(n, AL_FREQUENCY, &f, nullptr, &h); }, true,
         true},
        {"get 3i null", [&](ALuint n) { alGetBuffer3i(n, AL_FREQUENCY, &i, &j, nullptr); }, true,
         true},
    };
    for (const Case& c : cases) {
        c.call(name);
        // Each function is called with a good name and then with name 0. Together the results fix
        // the order of the checks: a null pointer outranks a bad name, and a bad name outranks the
        // parameter. In the 3-value queries one null among the three pointers is enough.
        EXPECT_EQ(alGetError(), c.nullPointer ? AL_INVALID_VALUE : AL_INVALID_ENUM) << c.what;
        c.call(0);
        EXPECT_EQ(alGetError(), c.nullPointer ? AL_INVALID_VALUE : AL_INVALID_NAME) << c.what;
    }
    alDeleteBuffers(1, &name);
}

TEST_F(AlBuffer, GenAndDelete) {
    alGenBuffers(-1, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALuint dummy = 0;
    // With a usable pointer the negative count alone must cause the error; the call before had two
    // faults.
    alGenBuffers(-1, &dummy);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALuint names[3] = {};
    alGenBuffers(3, names);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    for (ALuint n : names)
        EXPECT_TRUE(alIsBuffer(n));
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    // Deletion is all or nothing: the valid name comes first in the list and still survives,
    // because the unknown one fails the whole call.
    const ALuint mixed[2] = {names[0], 0x7FFF};
    alDeleteBuffers(2, mixed);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_TRUE(alIsBuffer(names[0]));

    // A name listed twice in one call is accepted, but deleting it again in a later call is an
    // error.
    const ALuint twice[3] = {names[1], names[1], names[2]};
    alDeleteBuffers(3, twice);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(names[1]));
    EXPECT_FALSE(alIsBuffer(names[2]));
    alDeleteBuffers(1, &names[1]);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alDeleteBuffers(1, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);

    // The lowest free name is taken again.
    ALuint again = 0;
    alGenBuffers(1, &again);
    // names[1] and names[2] are both free at this point, and the lower of them is expected.
    EXPECT_EQ(again, names[1]);
    const ALuint rest[2] = {names[0], again};
    alDeleteBuffers(2, rest);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlBuffer, ABufferInUseIsNeitherReplacedNorDeleted) {
    const ALuint name = gen();
    alBufferData(name, AL_FORMAT_MONO16, bytes.data(), 64, 44100);
    quorl::Buffer* old = record(name);
    std::uint32_t source = 0;
    {
        // The buffer is queued directly on a source of the shared parameter block. The API mutex
        // is taken before the parameter mutex, here and below, and both are released before the
        // next AL call.
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock block(context->parameterMutex);
        source = context->shared.createSource();
        ASSERT_TRUE(context->shared.sourceOf(source).queueBuffers(&old, 1));
    }
    alBufferData(name, AL_FORMAT_MONO16, bytes.data(), 32, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    // The same record and the old size of 64 show that the refused upload changed nothing.
    EXPECT_EQ(record(name), old);
    EXPECT_EQ(get(name, AL_SIZE), 64);
    alDeleteBuffers(1, &name);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_TRUE(alIsBuffer(name));
    {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock block(context->parameterMutex);
        // Marking the source deleted ends its hold on the buffer, so the deletion that was refused
        // above now succeeds.
        context->shared.sourceOf(source).markDeleted();
    }
    alDeleteBuffers(1, &name);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlBuffer, OldContentGoesToTheReleaseListWhileTheDeviceHasAContext) {
    const ALuint name = gen();
    auto upload = [&](ALsizei size) {
        alBufferData(name, AL_FORMAT_MONO8, bytes.data(), size, 8000);
    };
    upload(10);
    // The address is noted before each replacement, since afterwards the name leads to the new
    // record and the old one can be found only in a release list.
    quorl::Buffer* first = record(name);
    upload(20);  // current context: the shared list
    ASSERT_EQ(context->shared.releaseList.getLength(), 1u);
    EXPECT_EQ(context->shared.releaseList[0], first);

    // This leaves no context current, but the device still has one, and that decides where the old
    // content goes.
    ASSERT_TRUE(alcMakeContextCurrent(nullptr));
    quorl::Buffer* second = record(name);
    upload(30);  // not current, but the render thread may still read it
    ASSERT_EQ(context->shared.releaseList.getLength(), 2u);
    EXPECT_EQ(context->shared.releaseList[1], second);

    ASSERT_TRUE(alcMakeContextCurrent(quorl::contextHandle(context)));
    // While the context is suspended, released content collects in the deferred block and the
    // shared list stays at two entries.
    alcSuspendContext(quorl::contextHandle(context));
    quorl::Buffer* third = record(name);
    alDeleteBuffers(1, &name);  // suspended and current: the deferred list
    ASSERT_EQ(context->deferred.releaseList.getLength(), 1u);
    EXPECT_EQ(context->deferred.releaseList[0], third);
    alcProcessContext(quorl::contextHandle(context));
    // Processing hands the deferred entry over to the shared list: the two replaced buffers plus
    // the deleted one make three.
    EXPECT_EQ(context->shared.releaseList.getLength(), 3u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlBuffer, WithoutAnyContextContentIsFreedAtOnce) {
    removeContext();
    const ALuint name = gen();
    alBufferData(name, AL_FORMAT_MONO8, bytes.data(), 10, 8000);
    alBufferData(name, AL_FORMAT_MONO8, bytes.data(), 20, 8000);
    EXPECT_EQ(get(name, AL_SIZE), 20);
    alDeleteBuffers(1, &name);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // The context is off the device but still reachable through the fixture. Its empty list shows
    // that neither the replaced nor the deleted content was queued there.
    EXPECT_EQ(context->shared.releaseList.getLength(), 0u);
}

TEST_F(AlBuffer, StaticDataKeepsTheCallersMemory) {
    const ALuint name = gen();
    // The buffer refers to the caller's bytes without copying them, so they must stay valid until
    // the name is deleted or gets other data. Here they belong to the fixture and outlive the
    // buffer.
    alBufferDataStatic(static_cast<ALint>(name), AL_FORMAT_STEREO16, bytes.data(), 400, 48000);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ASSERT_NE(record(name), nullptr);
    EXPECT_EQ(record(name)->data, bytes.data());
    EXPECT_FALSE(record(name)->ownsData);
    alBufferData(name, AL_FORMAT_STEREO16, bytes.data(), 400, 48000);
    // An ordinary upload to the same name goes back to a separate copy, even from the same source
    // address.
    EXPECT_NE(record(name)->data, bytes.data());
    // The static call takes its name as a signed integer, so a negative one can be passed; it
    // counts as an unknown name.
    alBufferDataStatic(-1, AL_FORMAT_STEREO16, bytes.data(), 400, 48000);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alDeleteBuffers(1, &name);
}

}  // namespace
