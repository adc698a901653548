// qvdemo: a short scene for any OpenAL 1.1 implementation with EFX. It uses
// only the standard AL, ALC and EFX interface, so the same binary plays on the
// system's OpenAL library or, with LD_LIBRARY_PATH on the driver's build
// folder, on the driver.
//
// The scene (all sounds synthesised, 16-bit mono at 44.1 kHz, started
// together by one alSourcePlayv):
//   - a bell arpeggio circling the listener at ear height, one turn in 4 s;
//   - noise bursts circling the other way, rising and falling;
//   - a drone passing overhead, sent to a reverb slot as well;
//   - in the last part of the scene (its final fifth, at least 0.5 s) only a
//     chord that stands still at the listener's left, so that a capture shows
//     which speakers face the left.
// The motion follows the playback position of the sources, so the scene keeps
// its shape on a device that plays faster or slower than real time.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

const char* const kUsage =
    "usage: qvdemo [--seconds S] [--quiet]\n"
    "  plays the demo scene on the default OpenAL device (S: 2-600, default 10)\n";

struct Timeline {
    double total;   // seconds
    double moving;  // the moving part ends here; the chord at the left follows
};

Timeline timelineFor(double seconds) {
    const double left = std::fmax(0.5, 0.2 * seconds);
    return {seconds, seconds - left};
}

// A smooth gate: 0 outside [begin, end), 1 inside, 10 ms ramps.
double gate(double t, double begin, double end) {
    const double ramp = 0.01;
    if (t < begin || t >= end)
        return 0.0;
    return std::fmin(1.0, std::fmin((t - begin) / ramp, (end - t) / ramp));
}

std::vector<std::int16_t> toPcm16(const std::vector<double>& signal) {
    std::vector<std::int16_t> out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double v = std::fmax(-1.0, std::fmin(1.0, signal[i]));
        out[i] = static_cast<std::int16_t>(std::lrint(v * 32767.0));
    }
    return out;
}

// Plucked bell notes, one every 0.25 s, over a minor arpeggio.
std::vector<double> bells(const Timeline& tl) {
    const double notes[] = {440.0, 523.25, 659.26, 880.0, 659.26, 523.25};
    std::vector<double> out(static_cast<std::size_t>(tl.total * kRate), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const int n = int(t / 0.25);
        const double local = t - n * 0.25;
        const double f = notes[n % 6];
        const double env = std::exp(-local * 9.0);
        out[i] = 0.35 * env * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * 2.76 * f * t)) *
                 gate(t, 0.0, tl.moving);
    }
    return out;
}

// Bursts of lightly low-passed noise, eight a second.
std::vector<double> noiseBursts(const Timeline& tl) {
    std::vector<double> out(static_cast<std::size_t>(tl.total * kRate), 0.0);
    std::uint32_t state = 12345;
    double lp = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        state = state * 1664525u + 1013904223u;
        const double white = double(state >> 8) / 8388608.0 - 1.0;
        lp += 0.3 * (white - lp);
        const double local = std::fmod(t, 0.125);
        out[i] = 0.5 * lp * std::exp(-local * 40.0) * gate(t, 0.0, tl.moving);
    }
    return out;
}

// A drone on 110 Hz with a slow swell; it ends early so that its reverb has
// died away before the chord at the left.
std::vector<double> drone(const Timeline& tl) {
    std::vector<double> out(static_cast<std::size_t>(tl.total * kRate), 0.0);
    const double end = 0.7 * tl.moving;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * kPi * 110.0 * h * t) / h;
        const double swell = 0.6 + 0.4 * std::sin(2 * kPi * 0.5 * t);
        out[i] = 0.2 * v * swell * gate(t, 0.0, end);
    }
    return out;
}

// A sustained chord, heard only after the moving part.
std::vector<double> leftChord(const Timeline& tl) {
    std::vector<double> out(static_cast<std::size_t>(tl.total * kRate), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double v = std::sin(2 * kPi * 392.0 * t) + std::sin(2 * kPi * 493.88 * t) +
                         std::sin(2 * kPi * 587.33 * t);
        out[i] = 0.2 * v * gate(t, tl.moving, tl.total);
    }
    return out;
}

bool parseSeconds(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 2.0 && out <= 600.0;
}

const char* alcText(ALCdevice* device, ALCenum what) {
    const ALCchar* s = alcGetString(device, what);
    return s != nullptr ? s : "(none)";
}

const char* alText(ALenum what) {
    const ALchar* s = alGetString(what);
    return s != nullptr ? s : "(none)";
}

// The EFX functions the demo uses, from alGetProcAddress.
struct Efx {
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;

    bool load() {
        genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(
            alGetProcAddress("alGenAuxiliaryEffectSlots"));
        deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(
            alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        sloti =
            reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        return genEffects && deleteEffects && effecti && effectf && genSlots && deleteSlots &&
               sloti;
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds") {
            if (i + 1 == argc || !parseSeconds(argv[i + 1], seconds))
                return qvtools::refuseUsage("qvdemo", "--seconds needs a number from 2 to 600",
                                            kUsage);
            ++i;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (qvtools::looksLikeOption(a)) {
            return qvtools::refuseOption("qvdemo", a, kUsage);
        } else {
            return qvtools::refuseUsage("qvdemo", "unexpected operand '" + a + "'", kUsage);
        }
    }
    const Timeline tl = timelineFor(seconds);
    // The bell, the noise, the drone and the chord, in this order; made before
    // the device opens, which then only has to take them over.
    const std::vector<std::int16_t> pcm[4] = {toPcm16(bells(tl)), toPcm16(noiseBursts(tl)),
                                              toPcm16(drone(tl)), toPcm16(leftChord(tl))};

    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        std::fprintf(stderr, "qvdemo: no OpenAL device could be opened\n");
        return 1;
    }
    const bool hasEfx = alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, hasEfx ? attributes : nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        std::fprintf(stderr,
                     "qvdemo: no OpenAL context could be made current (ALC error 0x%x); on the "
                     "Quenvaris driver its log says why (README.md, \"The driver's log\")\n",
                     alcGetError(device));
        if (context != nullptr)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return 1;
    }
    ALCint frequency = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    if (!quiet) {
        std::printf("Device: %s\n", alcText(device, ALC_DEVICE_SPECIFIER));
        std::printf("Renderer: %s (%s), %d Hz\n", alText(AL_RENDERER), alText(AL_VERSION),
                    int(frequency));
    }

    ALuint buffers[4] = {};
    ALuint sources[4] = {};
    alGenBuffers(4, buffers);
    alGenSources(4, sources);
    for (int i = 0; i < 4; ++i) {
        alBufferData(buffers[i], AL_FORMAT_MONO16, pcm[i].data(), ALsizei(pcm[i].size() * 2),
                     kRate);
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i]));
        alSourcef(sources[i], AL_REFERENCE_DISTANCE, 2.0f);
    }
    alSource3f(sources[3], AL_POSITION, -2.0f, 0.0f, 0.0f);  // OpenAL's -X is the listener's left
    if (alGetError() != AL_NO_ERROR) {
        std::fprintf(stderr, "qvdemo: the sources could not be set up\n");
        return 1;
    }

    Efx efx;
    ALuint slot = 0, effect = 0;
    bool reverb = false;
    if (hasEfx && efx.load()) {
        efx.genSlots(1, &slot);
        efx.genEffects(1, &effect);
        efx.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        efx.effectf(effect, AL_REVERB_DECAY_TIME, 1.0f);
        efx.effectf(effect, AL_REVERB_GAIN, 0.5f);
        efx.sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
        alSource3i(sources[2], AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
        reverb = alGetError() == AL_NO_ERROR;
    }
    if (!quiet) {
        std::printf(
            "Scene: %.1f s; the bells, the noise and the drone%s move until %.1f s, then a chord plays "
            "at the listener's left\n",
            tl.total, reverb ? " (with reverb)" : "", tl.moving);
        std::fflush(stdout);
    }

    alSourcePlayv(4, sources);
    const auto started = std::chrono::steady_clock::now();
    const double limit = 3.0 * tl.total + 10.0;  // real seconds before giving up on a stuck device
    bool stuck = false;
    for (;;) {
        ALint state = AL_STOPPED;
        alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            break;
        ALfloat t = 0.0f;
        alGetSourcef(sources[0], AL_SEC_OFFSET, &t);
        const double a =
            2 * kPi * t / 4.0;  // bells: one turn in 4 s, counter-clockwise from the front
        alSource3f(sources[0], AL_POSITION, float(-2.0 * std::sin(a)), 0.0f,
                   float(-2.0 * std::cos(a)));
        const double b = -2 * kPi * t / 3.0;  // noise: clockwise, rising and falling
        alSource3f(sources[1], AL_POSITION, float(-3.0 * std::sin(b)),
                   float(1.5 * std::sin(2 * kPi * t / 5.0)), float(-3.0 * std::cos(b)));
        const double c = 2 * kPi * t / 6.0;  // drone: from the front, over the head, to the back
        alSource3f(sources[2], AL_POSITION, 0.5f, float(2.5 * std::fabs(std::sin(c))),
                   float(-2.5 * std::cos(c)));
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
            limit) {
            stuck = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    alSourceStopv(4, sources);
    alDeleteSources(4, sources);
    alDeleteBuffers(4, buffers);
    if (reverb) {
        efx.deleteSlots(1, &slot);
        efx.deleteEffects(1, &effect);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    if (stuck) {
        std::fprintf(stderr, "qvdemo: the scene did not finish within %.0f s\n", limit);
        return 1;
    }
    if (!quiet)
        std::printf("Played in %.2f s\n", took);
    return 0;
}
