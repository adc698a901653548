// An OpenAL application that never cleans up: it opens the device, creates a
// context, starts looping sources with a reverb send (and foldback), and then
// leaves the process while the driver's threads still render. The settings
// root, device table and configuration come from the environment that the
// test prepares.
//
//   exit_with_live_context <mode> [rate]
//     return        returns from main
//     exit-thread   another thread calls exit()
//     atexit-sleep  returns from main; a handler registered before the
//                   context sleeps 300 ms while the driver still renders
//     generation    a source of NaN samples makes the render thread restart
//                   again and again; with a rate the library does not hold
//                   and a read-only configuration (which keeps no generated
//                   transform), each restart generates a decoding transform,
//                   and the program returns from main while the render
//                   thread is most likely inside one; foldback runs meanwhile
//
// Prints how long the context's set-up took. Exit status: 0 when the program
// leaves as asked; 2 for a bad command line; 3 when the driver refused to set
// up (the message names the failing call).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/quorldll/al_api.h"

namespace {

std::atomic<bool> g_sleepAtExit{false};
std::atomic<long> g_foldbackBlocks{0};
// Stereo, four blocks of 512 frames: at least two of the driver's blocks.
float g_foldbackBuffer[2 * 4 * 512];

// Registered before the driver builds anything, as a runtime or engine
// library of the application would be.
void applicationExitHandler() {
    if (g_sleepAtExit.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void foldbackCallback(ALenum, ALsizei) { g_foldbackBlocks.fetch_add(1); }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "exit_with_live_context: %s failed\n", what);
    std::_Exit(3);
}

// A mono float buffer of a tone, or of NaN, at a rate that no output runs
// at, so that every source is resampled.
ALuint makeBuffer(bool undefined) {
    std::vector<float> samples(4800);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = undefined
                         ? std::numeric_limits<float>::quiet_NaN()
                         : 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(float)), 44100);
    if (alGetError() != AL_NO_ERROR)
        fail("alBufferData");
    return buffer;
}

ALuint playLooping(ALuint buffer, float x, float y, float z, ALuint slot) {
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSource3f(source, AL_POSITION, x, y, z);
    if (slot != 0)
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR)
        fail("starting a source");
    return source;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "return" && mode != "exit-thread" && mode != "atexit-sleep" &&
        mode != "generation") {
        std::fprintf(stderr,
                     "usage: exit_with_live_context return|exit-thread|atexit-sleep|generation "
                     "[rate]\n");
        return 2;
    }
    const int rate = argc > 2 ? std::atoi(argv[2]) : 48000;
    g_sleepAtExit = mode == "atexit-sleep";
    std::atexit(applicationExitHandler);

    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        fail("alcOpenDevice");
    const ALCint attributes[] = {ALC_FREQUENCY, rate, 0};
    const auto createdAt = std::chrono::steady_clock::now();
    ALCcontext* context = alcCreateContext(device, attributes);
    const auto setUpTime = std::chrono::steady_clock::now() - createdAt;
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE)
        fail("alcCreateContext");
    std::printf("set-up took %lld us\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(setUpTime).count()));

    ALuint effect = 0;
    alGenEffects(1, &effect);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    ALuint slot = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    if (alGetError() != AL_NO_ERROR)
        fail("setting up the reverb slot");
    // Foldback in one way only: the foldback queue is shut down at exit, which
    // ends the render thread at its next foldback block, before the other
    // exit handlers run.
    if (mode == "generation") {
        alRequestFoldbackStart(AL_FOLDBACK_MODE_STEREO, 4, 512, g_foldbackBuffer, foldbackCallback);
        if (alGetError() != AL_NO_ERROR)
            fail("alRequestFoldbackStart");
    }

    const ALuint tone = makeBuffer(false);
    playLooping(tone, 1.0f, 0.0f, -1.0f, slot);
    playLooping(tone, -1.0f, 0.5f, 0.0f, slot);
    playLooping(tone, 0.0f, 0.0f, 2.0f, 0);
    playLooping(tone, 0.3f, -0.2f, -0.5f, slot);

    // Let the render thread run for a while with everything playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    if (mode == "generation") {
        // Every block with NaN output restarts the chain; the set-up that
        // follows takes about as long as the first one did, so returning a
        // third of that time later lands inside it.
        playLooping(makeBuffer(true), 0.0f, 0.0f, -1.0f, 0);
        std::this_thread::sleep_for(setUpTime / 3 + std::chrono::milliseconds(20));
        return 0;
    }
    if (mode == "exit-thread") {
        std::thread([] { std::exit(0); }).detach();
        // The exiting thread ends the process; this one keeps using the API
        // meanwhile, as an application's main loop would.
        for (;;) {
            alSourcef(1, AL_GAIN, 0.5f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}
