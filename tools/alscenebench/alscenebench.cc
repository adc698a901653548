// alscenebench: the processor time an OpenAL implementation spends on one
// moving scene, measured in real time. It uses only the standard AL, ALC and
// EFX interface, so the same binary measures the system's OpenAL library or,
// with LD_LIBRARY_PATH on the driver's build folder, the driver.
//
//   alscenebench --sources N [--reverb] [--seconds S]   (N = 0: a context with nothing playing)
//
// N looping mono 16-bit sources at 44.1 kHz (four different sounds) circle
// the listener at their own speeds and heights on a 48 kHz context; with
// --reverb each also feeds one auxiliary slot holding a reverb. After half a
// second of warm-up the program measures for S seconds (default 3) the
// processor time of the whole process (every thread: the mixer, the
// output, this program's position updates) and prints one line:
//
//   cpu_ms_per_audio_second=<ms> sources=<N> reverb=<0|1> playing=<count> renderer=<text>
//
// The output channel layout is the device's (set it up as 5.1 outside).

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Processor time of the whole process, every thread included (the C
// library's clock() counts the process's CPU time on this platform).
double processSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// One second of one of four sounds: a tone, noise, a chord, a pulse train.
std::vector<std::int16_t> sound(int kind) {
    std::vector<std::int16_t> out(kRate);
    std::uint32_t state = 777u + std::uint32_t(kind);
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        double v = 0.0;
        state = state * 1664525u + 1013904223u;
        switch (kind) {
        case 0:
            v = std::sin(2 * kPi * 441.0 * t);
            break;
        case 1:
            v = double(state >> 8) / 8388608.0 - 1.0;
            break;
        case 2:
            v = (std::sin(2 * kPi * 220.5 * t) + std::sin(2 * kPi * 330.75 * t)) / 2;
            break;
        default:
            v = std::fmod(t, 0.1) < 0.01 ? 0.8 : 0.0;
            break;
        }
        out[i] = std::int16_t(std::lrint(0.25 * v * 32767.0));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int count = -1;
    bool reverb = false;
    double seconds = 3.0;
    const char* const usage =
        "usage: alscenebench --sources N [--reverb] [--seconds S]\n"
        "  plays N moving mono sources (0-4096; 0: a context with nothing playing) for S seconds (0.5-600, default 3) in real\n"
        "  time on the default OpenAL device, with a reverb send when asked, and prints\n"
        "  the processor time per second of audio\n";
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(usage);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--sources" || a == "--seconds") && i + 1 == argc) {
            return qvtools::refuseUsage("alscenebench", "'" + a + "' needs a value", usage);
        } else if (a == "--sources") {
            count = std::atoi(argv[++i]);
        } else if (a == "--seconds") {
            seconds = std::atof(argv[++i]);
        } else if (a == "--reverb") {
            reverb = true;
        } else if (qvtools::looksLikeOption(a)) {
            return qvtools::refuseOption("alscenebench", a, usage);
        } else {
            return qvtools::refuseUsage("alscenebench", "unexpected operand '" + a + "'", usage);
        }
    }
    if (count < 0 || count > 4096 || !(seconds >= 0.5 && seconds <= 600.0)) {
        return qvtools::refuseUsage(
            "alscenebench",
            count < 0 || count > 4096 ? "--sources needs 0 to 4096" : "--seconds needs 0.5 to 600",
            usage);
    }

    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        std::fprintf(stderr, "alscenebench: no device\n");
        return 1;
    }
    const ALCint attributes[] = {
        ALC_FREQUENCY, 48000, ALC_MONO_SOURCES, count, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || !alcMakeContextCurrent(context)) {
        std::fprintf(stderr, "alscenebench: no context (ALC error 0x%x)\n", alcGetError(device));
        return 1;
    }

    ALuint buffers[4];
    alGenBuffers(4, buffers);
    for (int k = 0; k < 4; ++k) {
        const std::vector<std::int16_t> pcm = sound(k);
        alBufferData(buffers[k], AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), kRate);
    }
    // The source calls are made only with sources: an implementation may
    // refuse an empty list as it refuses a null pointer.
    std::vector<ALuint> sources(std::size_t(count), 0);
    if (count > 0) {
        alGenSources(count, sources.data());
    }
    if (alGetError() != AL_NO_ERROR) {
        std::fprintf(stderr, "alscenebench: %d sources could not be generated\n", count);
        return 1;
    }

    ALuint slot = 0, effect = 0;
    if (reverb) {
        auto genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(
            alGetProcAddress("alGenAuxiliaryEffectSlots"));
        auto genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        auto effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        auto sloti =
            reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        if (!genSlots || !genEffects || !effecti || !sloti) {
            std::fprintf(stderr, "alscenebench: no EFX\n");
            return 1;
        }
        genSlots(1, &slot);
        genEffects(1, &effect);
        effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    }
    for (int i = 0; i < count; ++i) {
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i % 4]));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcef(sources[i], AL_GAIN, 1.0f / std::sqrt(float(count)));
        if (reverb)
            alSource3i(sources[i], AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    }
    if (alGetError() != AL_NO_ERROR) {
        std::fprintf(stderr, "alscenebench: the sources could not be set up\n");
        return 1;
    }

    // Every source on its own circle, moved 50 times a second.
    auto place = [&](double t) {
        for (int i = 0; i < count; ++i) {
            const double speed = 0.2 + 0.6 * double(i % 7) / 6.0;  // turns per second
            const double a = 2 * kPi * (speed * t + double(i) / count);
            const double r = 1.5 + double(i % 5);
            alSource3f(sources[i], AL_POSITION, float(r * std::sin(a)),
                       float(std::sin(a * 0.5 + i)), float(-r * std::cos(a)));
        }
    };
    place(0.0);
    if (count > 0) {
        alSourcePlayv(count, sources.data());
    }

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(clock::now() - start).count();
    };
    double cpu0 = 0.0, wall0 = 0.0;
    bool measuring = false;
    while (elapsed() < 0.5 + seconds) {
        if (!measuring && elapsed() >= 0.5) {
            measuring = true;
            cpu0 = processSeconds();
            wall0 = elapsed();
        }
        place(elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpu = processSeconds() - cpu0;
    const double wall = elapsed() - wall0;

    int playing = 0;
    for (ALuint s : sources) {
        ALint state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        playing += state == AL_PLAYING;
    }
    const char* renderer = alGetString(AL_RENDERER);
    std::printf("cpu_ms_per_audio_second=%.2f sources=%d reverb=%d playing=%d renderer=%s\n",
                1000.0 * cpu / wall, count, reverb ? 1 : 0, playing, renderer ? renderer : "?");

    if (count > 0) {
        alSourceStopv(count, sources.data());
        alDeleteSources(count, sources.data());
    }
    alDeleteBuffers(4, buffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}
