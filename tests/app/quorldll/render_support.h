#pragma once
// Contexts with a running render thread on the capture device's virtual
// clock, created and destroyed through the exported functions.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_state.h"
#include "quorl/engine_test_support.h"

namespace apitest {

class RenderingTest : public enginetest::EngineFixture {
protected:
    void TearDown() override {
        alcMakeContextCurrent(nullptr);
        if (context != nullptr)
            alcDestroyContext(context);
        alGetError();
        alcGetError(nullptr);
        EngineFixture::TearDown();
    }

    // Stores the configuration and creates the context; null when refused.
    ALCcontext* create(const ALCint* attributes = nullptr, int bufferLength = 512) {
        vell3::Configuration config = enginetest::engineConfiguration(1);
        config.Engine.SuggestedBufferLength = static_cast<unsigned int>(bufferLength);
        enginetest::storeDocument(config);
        context = alcCreateContext(alcOpenDevice(nullptr), attributes);
        return context;
    }
    void destroy() {
        alcDestroyContext(context);
        context = nullptr;
    }
    quorl::Context& engineContext() { return *quorl::theDevice().context; }
    std::uint64_t blocks() { return engineContext().serverThread()->getBlockCount(); }
    // Waits until the render thread has rendered `count` more blocks.
    bool waitBlocks(std::uint64_t count) {
        const std::uint64_t target = blocks() + count;
        return enginetest::waitFor([&] { return blocks() >= target; });
    }

    // A new device buffer of constant mono float samples.
    static ALuint constantBuffer(float value, ALsizei frames = 4096) {
        ALuint name = 0;
        alGenBuffers(1, &name);
        const std::vector<float> samples(static_cast<std::size_t>(frames), value);
        alBufferData(name, AL_FORMAT_MONO_FLOAT32, samples.data(), frames * 4, 48000);
        return name;
    }

    // A new device buffer holding mono float `samples`.
    static ALuint makeBuffer(const std::vector<float>& samples, ALsizei frequency = 48000) {
        ALuint name = 0;
        alGenBuffers(1, &name);
        alBufferData(name, AL_FORMAT_MONO_FLOAT32, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(float)), frequency);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return name;
    }
    // A new source with `buffer` attached, looping or not; not yet playing.
    static ALuint sourceOn(ALuint buffer, bool looping) {
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        return source;
    }
    // An integer value of a source, -1 when the query writes nothing.
    static ALint sourceInt(ALuint source, ALenum param) {
        ALint value = -1;
        alGetSourcei(source, param, &value);
        return value;
    }

    // A playing, looping source on `bufferName` at (x, y, z) (OpenAL axes);
    // returns the source name.
    std::uint32_t playOn(ALuint bufferName, float x, float y, float z) {
        slib::MutexLock api(quorl::apiMutex());
        quorl::Context& c = engineContext();
        slib::MutexLock parameters(c.parameterMutex);
        const std::uint32_t source = c.shared.createSource();
        quorl::Source& s = c.shared.sourceOf(source);
        quorl::Buffer* buffer = quorl::theDevice().buffers.bufferOf(bufferName);
        s.queueBuffers(&buffer, 1);
        s.looping = true;
        s.location[0] = x;
        s.location[1] = y;
        s.location[2] = z;
        s.paramsDirty = true;
        s.play(s);
        return source;
    }

    // The same on a new constant buffer, whose name goes to `bufferName`.
    std::uint32_t playConstant(float value, float x, float y, float z,
                               ALuint* bufferName = nullptr) {
        const ALuint name = constantBuffer(value);
        if (bufferName != nullptr)
            *bufferName = name;
        return playOn(name, x, y, z);
    }

    // What alDeleteSources does to the shared records: their queues give up
    // their buffers. The render copy keeps playing them until its next merge.
    void deleteSources(const std::vector<std::uint32_t>& names) {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(engineContext().parameterMutex);
        for (std::uint32_t name : names)
            engineContext().shared.sourceOf(name).markDeleted();
    }

    ALCcontext* context = nullptr;
};

// Threads of this process.
inline int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

}  // namespace apitest
