// ctest-label: threads
// EFX objects set through the exported functions, heard on the WAV capture
// device: a reverb slot's tail and its decay time, and a low-pass direct
// filter.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "capture_analysis.h"
#include "render_support.h"

namespace {

constexpr double kRate = 48000.0;

class EfxRendering : public apitest::RenderingTest {
protected:
    // Creates a context writing to its own capture file `name`.
    void start(const std::string& name) {
        capture = root.path() + "/" + name + ".wav";
        useDevice("type=wav; name=Capture; clock=virtual; path=" + capture);
        ASSERT_NE(create(nullptr, 512), nullptr);
        ASSERT_TRUE(alcMakeContextCurrent(context));
        ASSERT_EQ(engineContext().getFrequency(), kRate);
    }
    // Renders `blocks` more blocks, then closes the context and reads what it
    // played.
    apitest::Capture finish(std::uint64_t blocks) {
        EXPECT_TRUE(waitBlocks(blocks));
        alcMakeContextCurrent(nullptr);
        destroy();
        alDeleteBuffers(1, &buffer);  // its source went with the context
        buffer = 0;
        return apitest::readCaptureFile(capture);
    }
    ALuint playSamples(const std::vector<float>& samples, bool looping) {
        buffer = makeBuffer(samples);
        return sourceOn(buffer, looping);
    }
    void TearDown() override {
        RenderingTest::TearDown();
        if (buffer != 0)
            alDeleteBuffers(1, &buffer);
        alGetError();
    }

    ALuint buffer = 0;
};

// Energy per 10 ms window from `begin`, in dB.
std::vector<double> windowLevels(const apitest::Capture& out, std::size_t begin,
                                 std::size_t count) {
    std::vector<double> levels;
    const std::size_t window = 480;
    for (std::size_t k = 0; k < count; ++k) {
        const double e = out.energy(begin + k * window, begin + (k + 1) * window);
        levels.push_back(10.0 * std::log10(e + 1e-300));
    }
    return levels;
}

// The least-squares slope of `levels` (dB per window).
double slope(const std::vector<double>& levels) {
    const double n = static_cast<double>(levels.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        sx += i;
        sy += levels[i];
        sxx += static_cast<double>(i) * i;
        sxy += i * levels[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Half a second of noise; with a send to a reverb slot the output goes on
// after the source has stopped and decays by 60 dB in the decay time; without
// the send nothing follows the source.
TEST_F(EfxRendering, ReverbTailDecaysAtTheDecayTime) {
    constexpr std::size_t kNoise = 24000;
    for (float decayTime : {1.0f, 0.5f}) {
        for (bool send : {true, false}) {
            SCOPED_TRACE(testing::Message() << "decay " << decayTime << " send " << send);
            start("reverb" + std::to_string(send) + std::to_string(decayTime));
            ALuint effect = 0, slot = 0;
            alGenEffects(1, &effect);
            alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
            alEffectf(effect, AL_REVERB_DECAY_TIME, decayTime);
            alGenAuxiliaryEffectSlots(1, &slot);
            alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
            const ALuint source = playSamples(apitest::whiteNoise(kNoise, 0.5f), false);
            if (send)
                alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, 0);
            alSourcePlay(source);
            ASSERT_EQ(alGetError(), AL_NO_ERROR);
            const apitest::Capture out = finish(200);  // about two seconds
            ASSERT_GT(out.channels, 0);
            const std::size_t onset = out.firstAbove(1e-4);
            const std::size_t stop = onset + kNoise;
            ASSERT_LT(stop + 48000, out.frames());
            const double playing = out.energy(onset, stop) / kNoise;
            // From 0.1 s after the stop, when the decoder's own response is over.
            const std::size_t tail = stop + 4800;
            const double after = out.energy(tail, tail + 4800) / 4800;
            if (!send) {
                EXPECT_LT(after, 1e-10 * playing);
                continue;
            }
            EXPECT_GT(after, 1e-4 * playing);
            // 35 dB of the decay, about, fitted over 10 ms windows.
            const auto windows = static_cast<std::size_t>(decayTime * 60.0);
            const double dbPerSecond = slope(windowLevels(out, tail, windows)) * 100.0;
            const double measured = -60.0 / dbPerSecond;
            EXPECT_NEAR(measured, decayTime, 0.2 * decayTime) << dbPerSecond << " dB/s";
        }
    }
}

// A source whose send names a slot that is deleted while it plays goes on
// as if the send named no slot: the slot's sound ends.
TEST_F(EfxRendering, DeletedSlotIsNoSlot) {
    start("deleted");
    ALuint effect = 0, slot = 0, filter = 0;
    alGenEffects(1, &effect);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_ECHO);
    alGenAuxiliaryEffectSlots(1, &slot);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    // Only the send is heard: the direct path is filtered to nothing.
    alGenFilters(1, &filter);
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    alFilterf(filter, AL_LOWPASS_GAIN, 0.0f);
    const ALuint source = playSamples(apitest::whiteNoise(8192, 0.5f), true);
    alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, 0);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ASSERT_TRUE(waitBlocks(40));
    alDeleteAuxiliaryEffectSlots(1, &slot);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    const apitest::Capture out = finish(80);
    const std::size_t onset = out.firstAbove(1e-6);
    ASSERT_LT(onset + 14400, out.frames());
    const double heard = out.energy(onset, onset + 14400);
    const double last = out.energy(out.frames() - 14400, out.frames());
    EXPECT_GT(heard, 1.0);
    EXPECT_LT(last, 1e-12 * heard);
}

// Application threads change slots, effects and filters while a source
// sends into the slots and the render thread merges and plays them.
TEST_F(EfxRendering, ThreadsChangeSlotsWhileTheyPlay) {
    start("churn");
    ALuint effects[3], slots[2], filter = 0;
    alGenEffects(3, effects);
    alEffecti(effects[0], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alEffecti(effects[1], AL_EFFECT_TYPE, AL_EFFECT_ECHO);
    alEffecti(effects[2], AL_EFFECT_TYPE, AL_EFFECT_CHORUS);
    alGenAuxiliaryEffectSlots(2, slots);
    alGenFilters(1, &filter);
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
    const ALuint source = playSamples(apitest::whiteNoise(4096, 0.25f), true);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[0]), 0, 0);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[1]), 1,
               static_cast<ALint>(filter));
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    const auto attacher = [&] {
        for (int i = 0; i < 300; ++i) {
            alAuxiliaryEffectSloti(slots[i % 2], AL_EFFECTSLOT_EFFECT,
                                   static_cast<ALint>(i % 4 == 3 ? 0 : effects[i % 3]));
            alAuxiliaryEffectSlotf(slots[(i + 1) % 2], AL_EFFECTSLOT_GAIN, (i % 5) / 4.0f);
            std::this_thread::yield();
        }
    };
    const auto editor = [&] {
        for (int i = 0; i < 300; ++i) {
            alEffectf(effects[0], AL_REVERB_DECAY_TIME, 0.5f + (i % 10) * 0.1f);
            alFilterf(filter, AL_BANDPASS_GAINHF, (i % 10) / 10.0f);
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[1]), 1,
                       static_cast<ALint>(i % 2 == 0 ? filter : 0));
            alcSuspendContext(context);
            alAuxiliaryEffectSlotf(slots[0], AL_EFFECTSLOT_GAIN, 0.5f);
            alcProcessContext(context);
            std::this_thread::yield();
        }
    };
    std::thread a(attacher), b(editor);
    a.join();
    b.join();
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // OnlyOneReverb is off by default
    const apitest::Capture out = finish(20);
    EXPECT_GT(out.energy(0, out.frames()), 0.0);
}

// A low-pass direct filter with GAINHF 0.1 takes about 20 dB off at 5 kHz and
// at least that above, and leaves low frequencies alone.
TEST_F(EfxRendering, LowPassDirectFilter) {
    struct Case {
        double frequency;
        double lowDb, highDb;  // accepted change of the level, filtered / plain
    };
    const Case cases[] = {{5000.0, -22.0, -18.0}, {10000.0, -60.0, -20.0}, {150.0, -1.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        double power[2];
        for (int filtered = 0; filtered < 2; ++filtered) {
            start("lowpass" + std::to_string(filtered) +
                  std::to_string(static_cast<int>(c.frequency)));
            const ALuint source =
                playSamples(apitest::sine(48000, c.frequency, kRate, 0.25f), true);
            if (filtered) {
                ALuint filter = 0;
                alGenFilters(1, &filter);
                alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                alFilterf(filter, AL_LOWPASS_GAINHF, 0.1f);
                alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
            }
            alSourcePlay(source);
            ASSERT_EQ(alGetError(), AL_NO_ERROR);
            const apitest::Capture out = finish(60);
            const std::size_t onset = out.firstAbove(1e-6);
            ASSERT_LT(onset + 4800 + 14400, out.frames());
            // After the filter's ramp (0.1 s) has settled.
            power[filtered] = out.energy(onset + 4800, onset + 4800 + 14400);
        }
        ASSERT_GT(power[0], 0.0);
        const double changeDb = 10.0 * std::log10(power[1] / power[0]);
        EXPECT_GE(changeDb, c.lowDb);
        EXPECT_LE(changeDb, c.highDb);
    }
}

}  // namespace
