#pragma once
// Contexts with a running render thread on the capture device's virtual
// clock, created and destroyed through the exported functions.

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

    // A playing, looping mono source of constant float samples at (x, y, z)
    // (OpenAL axes) on a new buffer of the device; returns the source name.
    std::uint32_t playConstant(float value, float x, float y, float z, ALuint* bufferName = nullptr) {
        ALuint name = 0;
        alGenBuffers(1, &name);
        const std::vector<float> samples(4096, value);
        alBufferData(name, AL_FORMAT_MONO_FLOAT32, samples.data(), 4096 * 4, 48000);
        if (bufferName != nullptr)
            *bufferName = name;
        slib::MutexLock api(quorl::apiMutex());
        quorl::Context& c = engineContext();
        slib::MutexLock parameters(c.parameterMutex);
        const std::uint32_t source = c.shared.createSource();
        quorl::Source& s = c.shared.sourceOf(source);
        quorl::Buffer* buffer = quorl::theDevice().buffers.bufferOf(name);
        s.queueBuffers(&buffer, 1);
        s.looping = true;
        s.location[0] = x;
        s.location[1] = y;
        s.location[2] = z;
        s.paramsDirty = true;
        s.play(s);
        return source;
    }

    ALCcontext* context = nullptr;
};

// Threads of this process.
inline int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

}  // namespace apitest
