// The block renderer on small scenes: the empty block, plane waves from known
// directions, the listener's turn, B-Format and stereo beds, slot routing,
// the listener gain, the scalar and SSE forms, and the diagnostics text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "math/block_ops.h"
#include "math/cpu_features.h"
#include "quorl/block_renderer.h"
#include "quorl/fx/dedicated_parameters.h"
#include "quorl/fx/reverb_parameters.h"
#include "quorl/source_diagnostics.h"
#include "render_scene.h"
#include "slib/log.h"
#include "support/recording_log.h"
#include "vell3core/encoding/order_gain_table.h"

namespace {

using quorl::test::RenderScene;
namespace type = quorl::effect_type;

constexpr std::uint32_t kFrames = 64;
constexpr float kPi = 3.14159265f;

struct Renderer {
    explicit Renderer(int order, int src = 0, std::uint32_t frames = kFrames) {
        settings.Order = order;
        settings.SRC = src;
        renderer = std::make_unique<quorl::BlockRenderer>(48000.0, settings, 1,
                                                          static_cast<std::int32_t>(frames), &log);
        output.resize(frames, static_cast<std::uint32_t>((order + 1) * (order + 1)));
    }
    void render(RenderScene& scene, int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            renderer->renderBlock(scene.scene, output);
        }
    }
    // Sample 5 of a channel (away from the anti-denormal offsets).
    float at(std::uint32_t channel, std::uint32_t frame = 5) const {
        return output.soundField.channels[channel][frame];
    }

    slib::NullLog log;
    vell3::QuorlConfig settings;
    std::unique_ptr<quorl::BlockRenderer> renderer;
    quorl::RenderOutputBlock output;
};

TEST(BlockRenderer, EmptyBlockHoldsTheAntiDenormalPattern) {
    Renderer r(2);
    RenderScene scene;
    scene.scene.listener.gain = 0.5f;
    r.render(scene);
    hcml::FloatTupleVector pattern;
    pattern.resize(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        pattern.data[i] = 0.0f;
    }
    hcml::addAntiDenormalNoise(pattern.data, kFrames);
    for (std::uint32_t c = 0; c < 9; ++c) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(r.output.soundField.channels[c][i], pattern.data[i] * 0.5f) << c << " " << i;
        }
    }
    EXPECT_FALSE(r.output.lfeWritten);
    EXPECT_FALSE(r.output.dialogueWritten);
}

TEST(BlockRenderer, UnitSourceInFrontAndOnTheLeft) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    float* location = scene.scene.sources[s].location;
    location[2] = -1.0f;  // OpenAL front
    r.render(scene);
    EXPECT_NEAR(r.at(0), 3.5449078f, 1e-5f);
    EXPECT_NEAR(r.at(1), 0.0f, 1e-5f);
    EXPECT_NEAR(r.at(2), 0.0f, 1e-5f);
    EXPECT_NEAR(r.at(3), -6.1399603f, 1e-5f);

    // On the left, two units away (inverse clamped: half the amplitude, which
    // the direct filter reaches within 30 ms).
    location[0] = -2.0f;
    location[2] = 0.0f;
    r.render(scene, 40);
    EXPECT_NEAR(r.at(0, 60), 0.5f * 3.5449078f, 1e-5f);
    EXPECT_NEAR(r.at(1, 60), 0.5f * -6.1399603f, 1e-5f);
    EXPECT_NEAR(r.at(3, 60), 0.0f, 1e-5f);

    // The listener turns to its left: the source is now in front.
    float* at = scene.scene.listener.at;
    at[0] = -1.0f;
    at[2] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(1, 60), 0.0f, 1e-5f);
    EXPECT_NEAR(r.at(3, 60), 0.5f * -6.1399603f, 1e-5f);
    // A degenerate orientation keeps the last frame instead of producing NaN.
    at[0] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(1, 60), 0.0f, 1e-5f);
    EXPECT_NEAR(r.at(3, 60), 0.5f * -6.1399603f, 1e-5f);
}

TEST(BlockRenderer, SourceRelativeAndAtTheListener) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    scene.scene.listener.position[0] = 5.0f;
    scene.scene.listener.at[0] = -1.0f;  // turned left; ignored for relative sources
    scene.scene.listener.at[2] = 0.0f;
    quorl::Source& source = scene.scene.sources[s];
    source.sourceRelative = true;
    source.location[0] = 1.0f;  // right of the listener
    r.render(scene);
    EXPECT_NEAR(r.at(1), 6.1399603f, 1e-5f);
    EXPECT_NEAR(r.at(3), 0.0f, 1e-5f);
    // Distance 0: finite output at full gain.
    source.location[0] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 3.5449078f, 1e-5f);
    for (std::uint32_t c = 1; c < 4; ++c) {
        EXPECT_TRUE(std::isfinite(r.at(c)));
    }
}

TEST(BlockRenderer, BFormatWithTheDefaultOrientationPassesThrough) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s =
        scene.addSource(scene.constantBuffer({0.8f, 0.5f, 0.25f}, AL_FORMAT_BFORMAT2D_FLOAT32));
    scene.scene.sources[s].sourceRelative = true;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 5.0132565f * 0.8f, 1e-5f);
    EXPECT_NEAR(r.at(3), -6.1399603f * 0.5f, 1e-5f);
    EXPECT_NEAR(r.at(1), -6.1399603f * 0.25f, 1e-5f);
    EXPECT_NEAR(r.at(2), 0.0f, 1e-5f);

    // Turned to face left (OpenAL -x): its front (X) comes from the left.
    scene.scene.sources[s].orientationAt[0] = -1.0f;
    scene.scene.sources[s].orientationAt[2] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 5.0132565f * 0.8f, 1e-5f);
    EXPECT_NEAR(r.at(1), -6.1399603f * 0.5f, 1e-5f);
    EXPECT_NEAR(r.at(3), 6.1399603f * 0.25f, 1e-5f);
    // A degenerate orientation keeps the last one.
    scene.scene.sources[s].orientationUp[1] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(1), -6.1399603f * 0.5f, 1e-5f);
    EXPECT_NEAR(r.at(3), 6.1399603f * 0.25f, 1e-5f);
}

TEST(BlockRenderer, ListenerGainMovesAt2000DecibelsPerSecond) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    scene.scene.sources[s].location[2] = -1.0f;
    scene.scene.listener.gain = 0.0f;
    r.render(scene);  // the first block takes its gain at once
    EXPECT_EQ(r.at(0, 5), 0.0f);
    scene.scene.listener.gain = 1.0f;
    r.render(scene);
    const double up = std::pow(10.0, 100.0 * 5 / 48000);  // per 5 frames at 48 kHz
    // Whole steps only: the frames after the last whole step keep its gain.
    double gain = 0.001;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        if (frame > 0 && frame % 5 == 0 && frame + 5 <= kFrames) {
            gain *= up;
        }
        if (frame % 32 != 0 && frame % 32 != 16) {  // away from the anti-denormal offsets
            ASSERT_NEAR(r.at(0, frame), 3.5449078 * gain, 1e-4 * 3.5449078 * gain) << frame;
        }
    }
}

TEST(BlockRenderer, ThreeDimensionalBFormatTurnsWithTheListener) {
    Renderer r(1);
    RenderScene scene;
    scene.addSource(scene.constantBuffer({0.8f, 0.5f, 0.25f, 0.1f}, AL_FORMAT_BFORMAT3D_FLOAT32));
    // The listener looks to the left: the content's front arrives from its
    // right, the content's left from its front; up stays up.
    scene.scene.listener.at[0] = -1.0f;
    scene.scene.listener.at[2] = 0.0f;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 5.0132565f * 0.8f, 1e-5f);
    EXPECT_NEAR(r.at(1), 6.1399603f * 0.5f, 1e-5f);
    EXPECT_NEAR(r.at(3), -6.1399603f * 0.25f, 1e-5f);
    EXPECT_NEAR(r.at(2), 6.1399603f * 0.1f, 1e-5f);
}

TEST(BlockRenderer, StereoThroughTheArrayOrAtItsAngles) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s =
        scene.addSource(scene.constantBuffer({1.0f, 0.5f}, AL_FORMAT_STEREO_FLOAT32));
    r.render(scene);
    const quorl::LayoutBus& stereo = r.renderer->layoutBus(5);
    for (std::uint32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(r.at(c), stereo.matrix(0, c) * 1.0f + stereo.matrix(1, c) * 0.5f, 1e-5f) << c;
    }
    quorl::Source& source = scene.scene.sources[s];
    source.stereoAngles[0] = kPi / 2;
    source.stereoAngles[1] = -kPi / 2;
    source.stereoAnglesSet = true;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 3.5449078f * 1.5f, 1e-5f);
    EXPECT_NEAR(r.at(1), -6.1399603f * (1.0f - 0.5f), 1e-5f);
    EXPECT_NEAR(r.at(3), 0.0f, 1e-5f);
}

TEST(BlockRenderer, LayoutBusesHoldTheirArraysAndBFormat) {
    Renderer r(2);
    const quorl::LayoutBus& bformat = r.renderer->layoutBus(2);
    EXPECT_EQ(bformat.matrix.getRows(), 4u);
    EXPECT_EQ(bformat.matrix.getCols(), 9u);
    EXPECT_FLOAT_EQ(bformat.matrix(0, 0), 5.0132565f);
    EXPECT_FLOAT_EQ(bformat.matrix(3, 2), 6.1399603f);
    EXPECT_EQ(r.renderer->layoutBus(1).input.channelCount, 3u);
    EXPECT_EQ(r.renderer->layoutBus(8).matrix.getRows(), 8u);  // 7.1
    EXPECT_EQ(r.renderer->layoutBus(3).matrix.getRows(), 1u);  // mono
    // The mono array is omnidirectional; the front array's channel is ahead.
    EXPECT_NEAR(r.renderer->layoutBus(3).matrix(0, 0), 3.5449078f, 1e-5f);
    EXPECT_NEAR(r.renderer->layoutBus(3).matrix(0, 3), 0.0f, 1e-6f);
    EXPECT_NEAR(r.renderer->layoutBus(4).matrix(0, 3), -6.1399603f, 1e-5f);
}

struct SlotRouting : ::testing::Test {
    SlotRouting() : r(1) {
        const std::uint32_t s =
            scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
        scene.scene.sources[s].location[2] = -1.0f;
        lfeSlot = scene.addSlot(type::dedicatedLowFrequency);
        dialogueSlot = scene.addSlot(type::dedicatedDialogue);
        scene.sendTo(s, 0, lfeSlot);
        scene.sendTo(s, 1, dialogueSlot);
    }
    Renderer r;
    RenderScene scene;
    std::uint32_t lfeSlot = 0;
    std::uint32_t dialogueSlot = 0;
};

TEST_F(SlotRouting, WithLfeAndDialogueChannels) {
    r.output.hasLfeChannels = true;
    r.output.hasDialogueChannels = true;
    r.render(scene);
    ASSERT_TRUE(r.output.lfeWritten);
    ASSERT_TRUE(r.output.dialogueWritten);
    EXPECT_NEAR(r.output.lfe.data[5], 1.0f, 1e-5f);
    EXPECT_NEAR(r.output.dialogue.data[5], 1.0f, 1e-5f);
    EXPECT_NEAR(r.at(0), 3.5449078f, 1e-5f);  // the field has only the direct path
}

// The listener gain scales the LFE and dialogue buffers as it scales the
// field, ramping while they are written block after block; a buffer written
// again after a block without takes the gain of its block at once.
TEST_F(SlotRouting, ListenerGainReachesTheLfeAndDialogueBuffers) {
    r.output.hasLfeChannels = true;
    r.output.hasDialogueChannels = true;
    scene.scene.listener.gain = 0.5f;
    r.render(scene);
    EXPECT_NEAR(r.output.lfe.data[5], 0.5f, 1e-6f);
    EXPECT_NEAR(r.output.dialogue.data[5], 0.5f, 1e-6f);
    EXPECT_NEAR(r.at(0), 0.5f * 3.5449078f, 1e-5f);

    scene.scene.listener.gain = 0.25f;
    r.output.hasLfeChannels = false;
    r.render(scene);
    ASSERT_FALSE(r.output.lfeWritten);
    const float falling = r.output.dialogue.data[5];
    EXPECT_LT(falling, 0.5f);
    EXPECT_GT(falling, 0.25f);
    EXPECT_NEAR(r.at(0), falling * 3.5449078f, 1e-5f);

    r.output.hasLfeChannels = true;
    r.render(scene);
    ASSERT_TRUE(r.output.lfeWritten);
    for (std::uint32_t frame : {1u, 5u, 40u}) {
        EXPECT_NEAR(r.output.lfe.data[frame], 0.25f, 1e-6f) << frame;
    }
    EXPECT_LT(r.output.dialogue.data[5], falling);
    EXPECT_GT(r.output.dialogue.data[5], 0.25f);
}

TEST_F(SlotRouting, LfeSkippedAndDialogueOnTheFrontBusWithout) {
    r.render(scene);
    EXPECT_FALSE(r.output.lfeWritten);
    EXPECT_FALSE(r.output.dialogueWritten);
    const quorl::LayoutBus& front = r.renderer->layoutBus(4);
    for (std::uint32_t c = 0; c < 4; ++c) {
        const float direct = c == 0 ? 3.5449078f : (c == 3 ? -6.1399603f : 0.0f);
        EXPECT_NEAR(r.at(c), direct + front.matrix(0, c), 1e-5f) << c;
    }
    // Slot gain and a removed effect.
    scene.scene.auxSlots[dialogueSlot - 1].gain = 0.5f;
    r.render(scene);
    EXPECT_NEAR(r.at(0), 3.5449078f + 0.5f * front.matrix(0, 0), 1e-5f);
    scene.scene.auxSlots[dialogueSlot - 1].effect.reset();
    r.render(scene);
    EXPECT_NEAR(r.at(0), 3.5449078f, 1e-5f);
}

TEST(BlockRenderer, EffectStatesFollowTheSlotsEffectType) {
    Renderer r(2);
    RenderScene scene;
    const std::uint32_t slot = scene.addSlot(type::reverb);
    r.output.hasLfeChannels = true;
    r.render(scene);
    // Same type: the state survives a parameter change; another type replaces
    // it. (Observed through the reverb's tail: a new chorus state has none.)
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    scene.sendTo(s, 0, slot);
    r.render(scene);
    scene.scene.sources[s].state = AL_STOPPED;
    ASSERT_EQ(scene.scene.auxSlots[slot - 1].effect->setFloat(1, 0.5f), 0);  // density
    float energy = 0;
    for (int block = 0; block < 40; ++block) {
        r.render(scene);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            energy += std::fabs(r.output.soundField.channels[0][i]);
        }
    }
    EXPECT_GT(energy, 1e-3f);  // the tail of the kept state
    quorl::createEffectParameters(scene.scene.auxSlots[slot - 1].effect, type::chorus);
    r.render(scene);
    r.render(scene);
    EXPECT_LT(std::fabs(r.at(0, 40)), 1e-5f);
}

// Several moving sources with sends, order 5, SincMedium: the scalar and the
// SSE renderer agree.
void renderMovingScene(bool sse, std::vector<float>& out) {
    const hcml::CpuFeatures saved = hcml::cpuFeatures;
    hcml::cpuFeatures.sse = hcml::cpuFeatures.sse2 = sse;
    {
        Renderer r(5, 3, 256);
        RenderScene scene;
        std::vector<float> noise(4410);
        std::uint32_t seed = 1;
        for (float& x : noise) {
            seed = seed * 1664525u + 1013904223u;
            x = float(std::int32_t(seed)) / 2147483648.0f;
        }
        quorl::Buffer* buffer = scene.floatBuffer(noise, AL_FORMAT_MONO_FLOAT32, 44100.0f);
        const std::uint32_t slot = scene.addSlot(type::echo);
        for (int k = 0; k < 6; ++k) {
            const std::uint32_t s = scene.addSource(buffer, vell3::src::Approach::SincMedium);
            scene.sendTo(s, 0, slot);
        }
        for (int block = 0; block < 6; ++block) {
            for (std::uint32_t s = 0; s < 6; ++s) {
                const float a = 0.3f * float(block) + float(s);
                float* p = scene.scene.sources[s].location;
                p[0] = 3.0f * std::cos(a);
                p[1] = std::sin(2.0f * a);
                p[2] = 3.0f * std::sin(a);
                scene.scene.sources[s].velocity[0] = -3.0f * std::sin(a) * 20;
            }
            r.render(scene);
            for (std::uint32_t c = 0; c < 36; ++c) {
                out.insert(out.end(), r.output.soundField.channels[c],
                           r.output.soundField.channels[c] + 256);
            }
        }
    }
    hcml::cpuFeatures = saved;
}

// The largest gains the API accepts (a listener gain and source gains of
// FLT_MAX; the source gain limits stop at 1), on many full-scale sources at
// order 5, near and at the far corners of the float range, with sends to a
// reverb, an effect of each type in turn and a dialogue effect whose gain is
// FLT_MAX: every bus the decoder stage reads stays finite, in both forms.
void renderLoudestScene(bool sse, std::int32_t effectType, std::vector<float>& out) {
    const hcml::CpuFeatures saved = hcml::cpuFeatures;
    hcml::cpuFeatures.sse = hcml::cpuFeatures.sse2 = sse;
    {
        const float max = std::numeric_limits<float>::max();
        Renderer r(5, 1, 256);
        r.output.hasDialogueChannels = true;
        RenderScene scene;
        scene.scene.listener.gain = max;
        quorl::Buffer* mono = scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32);
        quorl::Buffer* stereo = scene.constantBuffer({1.0f, -1.0f}, AL_FORMAT_STEREO_FLOAT32);
        const std::uint32_t slots[3] = {scene.addSlot(type::reverb), scene.addSlot(effectType),
                                        scene.addSlot(type::dedicatedDialogue)};
        ASSERT_EQ(scene.scene.auxSlots[slots[2] - 1].effect->setFloat(
                      quorl::fx::DedicatedParameters::gainParameter, max),
                  quorl::effect_set::accepted);
        for (int k = 0; k < 96; ++k) {
            const std::uint32_t s = scene.addSource(mono, vell3::src::Approach::Linear);
            quorl::Source& source = scene.scene.sources[s];
            source.gain = max;
            source.minGain = 1.0f;
            const float corner = k % 2 ? max : -max;
            for (int a = 0; a < 3; ++a) {
                source.location[a] = k % 3 == 0 ? corner : float(a - k % 5);
            }
            for (std::uint32_t send = 0; send < 3; ++send) {
                scene.sendTo(s, send, slots[send]);
            }
        }
        scene.scene.listener.position[0] = -max;
        for (int k = 0; k < 32; ++k) {
            const std::uint32_t s = scene.addSource(stereo, vell3::src::Approach::Linear);
            scene.scene.sources[s].gain = max;
            scene.sendTo(s, 0, slots[k % 3]);
        }
        for (int block = 0; block < 4; ++block) {
            r.render(scene);
        }
        for (std::uint32_t c = 0; c < 36; ++c) {
            out.insert(out.end(), r.output.soundField.channels[c],
                       r.output.soundField.channels[c] + 256);
        }
        ASSERT_TRUE(r.output.dialogueWritten);
        out.insert(out.end(), r.output.dialogue.data, r.output.dialogue.data + 256);
    }
    hcml::cpuFeatures = saved;
}

void expectFiniteInBothForms(std::int32_t effectType) {
    std::vector<float> scalar;
    std::vector<float> sse;
    renderLoudestScene(false, effectType, scalar);
    renderLoudestScene(true, effectType, sse);
    ASSERT_EQ(scalar.size(), sse.size());
    ASSERT_FALSE(scalar.empty());
    double peak = 0;
    for (std::size_t i = 0; i < scalar.size(); ++i) {
        ASSERT_TRUE(std::isfinite(scalar[i])) << i;
        ASSERT_TRUE(std::isfinite(sse[i])) << i;
        peak = std::max(peak, double(std::fabs(scalar[i])));
    }
    // Loud (the limiter's business), and the same in both forms.
    EXPECT_GT(peak, 1e6);
    for (std::size_t i = 0; i < scalar.size(); ++i) {
        ASSERT_NEAR(scalar[i], sse[i], 1e-4 * peak) << i;
    }
}

TEST(BlockRenderer, TheLargestFiniteGainsKeepEveryBusFinite) {
    for (const std::int32_t effectType :
         {type::chorus, type::distortion, type::echo, type::flanger, type::frequencyShifter,
          type::vocalMorpher, type::pitchShifter, type::ringModulator, type::autowah,
          type::compressor, type::equalizer, type::eaxReverb, type::dedicatedLowFrequency}) {
        SCOPED_TRACE(effectType);
        expectFiniteInBothForms(effectType);
    }
}

TEST(BlockRenderer, ScalarAndSseFormsAgree) {
    std::vector<float> scalar;
    std::vector<float> sse;
    renderMovingScene(false, scalar);
    renderMovingScene(true, sse);
    ASSERT_EQ(scalar.size(), sse.size());
    double peak = 0;
    for (float x : scalar) {
        peak = std::max(peak, double(std::fabs(x)));
    }
    ASSERT_GT(peak, 0.1);
    for (std::size_t i = 0; i < scalar.size(); ++i) {
        ASSERT_NEAR(scalar[i], sse[i], 1e-4 * peak) << i;
    }
}

}  // namespace

namespace {

TEST(RenderDiagnostics, DumpOfAFixedScene) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s =
        scene.addSource(scene.constantBuffer({0.5f}, AL_FORMAT_MONO_FLOAT32, 100));
    scene.scene.sources[s].location[0] = 1.5f;
    scene.scene.sources[s].looping = false;
    scene.addSource(nullptr);  // never given a buffer: not in the dump
    scene.addSlot(0);
    scene.scene.listener.position[1] = 2.0f;
    scene.scene.listener.gain = 0.75f;
    qvtest::RecordingLog log;
    r.renderer->beginDiagnostics();
    r.render(scene);
    r.renderer->flushDiagnostics(log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_FALSE(log.lines[0].second);
    std::ostringstream source;
    source << std::fixed << std::setprecision(2);
    quorl::writeSourceDiagnostics(scene.scene.sources[s], source);
    EXPECT_EQ(log.lines[0].first,
              "Diagnostics:\n"
              "doppler_factor=1.00 doppler_vel=1.00 speed_of_sound=343.30 distance_model=d002"
              " sources_cap=2\n"
              "listener: p=<0.00,2.00,0.00> v=<0.00,0.00,0.00> a=<0.00,0.00,-1.00>"
              " u=<0.00,1.00,0.00> gain=0.75 metres/unit=1.00\n"
              "source 1: " +
                  source.str() + "aux slot 1: gain=1.00 auto=T effect=Null\n");
    EXPECT_FALSE(r.renderer->diagnostics);
    EXPECT_TRUE(r.renderer->diagnosticsText.str().empty());
    // Outside diagnostics blocks nothing is collected.
    r.render(scene);
    EXPECT_TRUE(r.renderer->diagnosticsText.str().empty());
}

TEST(RenderDiagnostics, IssueLinesForNonFiniteSourcesAndSlots) {
    Renderer r(1);
    RenderScene scene;
    const float nan = std::nanf("");
    const std::uint32_t s = scene.addSource(scene.constantBuffer({nan}, AL_FORMAT_MONO_FLOAT32));
    scene.scene.sources[s].location[2] = -2.0f;
    scene.addSource(scene.constantBuffer({nan, 0.0f}, AL_FORMAT_STEREO_FLOAT32));
    qvtest::RecordingLog log;
    r.renderer->beginDiagnostics();
    r.render(scene);
    r.renderer->flushDiagnostics(log);
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string& text = log.lines[0].first;
    std::ostringstream line;
    line << "ISSUE: source 1 (2,0,0) diagnostic: output-not-okay / ";
    quorl::writeSourceDiagnostics(scene.scene.sources[s], line);
    EXPECT_EQ(text.find("Diagnostics:\n" + line.str()), 0u) << text;
    EXPECT_NE(text.find("ISSUE: source 2 (stereo) diagnostic: output-not-okay / "),
              std::string::npos)
        << text;
}

// A source of NaN samples whose direct path is silent, so that the field
// stays finite and only its send to a new slot of `effect` carries the NaN.
// Returns the slot.
std::uint32_t slotFedNaN(RenderScene& scene, std::int32_t effect) {
    const std::uint32_t s =
        scene.addSource(scene.constantBuffer({std::nanf("")}, AL_FORMAT_MONO_FLOAT32));
    scene.scene.sources[s].directFilter.type = vell3::gf::FilterParameters::kLowPass;
    scene.scene.sources[s].directFilter.gain = 0.0f;
    const std::uint32_t slot = scene.addSlot(effect);
    scene.sendTo(s, 0, slot);
    return slot;
}

TEST(RenderDiagnostics, SlotWhoseEffectDamagesItsOutput) {
    Renderer r(1);
    RenderScene scene;
    slotFedNaN(scene, type::echo);
    // The echo's delay holds the NaN back for a while; every block is a
    // diagnostics block until it comes out.
    qvtest::RecordingLog log;
    int damagedAt = -1;
    for (int block = 0; block < 400 && damagedAt < 0; ++block) {
        r.renderer->beginDiagnostics();
        r.render(scene);
        r.renderer->flushDiagnostics(log);
        const std::string& text = log.lines.back().first;
        if (text.find("Diagnostics:\nISSUE: aux slot 1 diagnostic: input-not-okay"
                      " output-bus-damaged / gain=1.00 auto=T effect=Echo\n") == 0) {
            damagedAt = block;
        } else {
            ASSERT_EQ(text.find("Diagnostics:\nISSUE: aux slot 1 diagnostic: input-not-okay /"), 0u)
                << text;
        }
    }
    EXPECT_GT(damagedAt, 0);
}

// Every output channel is checked: a chorus whose right tap starts at no
// delay and whose left tap starts 768 frames back damages its right channel
// (1) in the first block and its left channel (0) only twelve blocks later.
// A second chorus on the same stereo bus finds it damaged before it runs and
// is not blamed for it.
TEST(RenderDiagnostics, SlotCheckCoversEveryOutputChannel) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t slot = slotFedNaN(scene, type::chorus);
    quorl::EffectProcessorParameters& chorus = *scene.scene.auxSlots[slot - 1].effect;
    ASSERT_EQ(chorus.setFloat(2, -90.0f), 0);  // phase: the right tap a quarter behind
    ASSERT_EQ(chorus.setFloat(3, 0.1f), 0);    // rate
    ASSERT_EQ(chorus.setFloat(4, 1.0f), 0);    // depth
    ASSERT_EQ(chorus.setFloat(5, 0.0f), 0);    // feedback
    ASSERT_EQ(chorus.setFloat(6, 0.016f), 0);  // delay: 768 frames
    scene.addSlot(type::chorus);               // no sends: a finite input
    qvtest::RecordingLog log;
    int damagedAt = -1;
    for (int block = 0; block < 30 && damagedAt < 0; ++block) {
        r.renderer->beginDiagnostics();
        r.render(scene);
        r.renderer->flushDiagnostics(log);
        if (log.lines.back().first.find(" output-bus-damaged") != std::string::npos) {
            damagedAt = block;
        }
    }
    EXPECT_EQ(damagedAt, 0);
    const std::string& first = log.lines.front().first;
    EXPECT_NE(first.find("ISSUE: aux slot 1 diagnostic: input-not-okay output-bus-damaged / "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("ISSUE: aux slot 2 diagnostic: / "), std::string::npos) << first;
}

}  // namespace

namespace {

// Send gains, observed on the LFE buffer through a dedicated LFE slot (mono
// input, output = input x slot gain).
struct SendGains : ::testing::Test {
    SendGains() : r(1) {
        r.output.hasLfeChannels = true;
        s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
        scene.scene.sources[s].location[2] = -2.0f;  // in front, distance 2
        scene.scene.sources[s].gain = 0.5f;
        slot = scene.addSlot(type::dedicatedLowFrequency);
        scene.sendTo(s, 0, slot);
    }
    // The settled send level (the send filter ramps at 2000 dB per second).
    float level() {
        r.render(scene, 30);
        EXPECT_TRUE(r.output.lfeWritten);
        return r.output.lfe.data[kFrames - 4];
    }
    quorl::Source& source() { return scene.scene.sources[s]; }
    Renderer r;
    RenderScene scene;
    std::uint32_t s = 0;
    std::uint32_t slot = 0;
};

TEST_F(SendGains, AutomaticSendsUseTheSourceGainAndRoomRolloff) {
    EXPECT_NEAR(level(), 0.5f, 1e-4f);  // no room rolloff: no distance attenuation
    source().roomRolloffFactor = 1.0f;
    EXPECT_NEAR(level(), 0.25f, 1e-4f);  // inverse clamped at d = 2
    source().roomRolloffFactor = 0.0f;
    // A cone: inner 45, outer 90 degrees, silent outside; the solid-angle weight.
    source().direction[2] = 1.0f;
    source().coneInnerAngle = kPi / 4;
    source().coneOuterAngle = kPi / 2;
    EXPECT_NEAR(level(), 0.5f * 0.32322f, 1e-4f);
    source().sendFilterGainAuto = false;
    EXPECT_NEAR(level(), 0.5f, 1e-4f);
}

// A reverb slot takes a first-order send: W and the three first-order
// channels with the direction's signs, the reverb's room rolloff added to
// the source's, and the reverb's air absorption on the send's gainHF.
struct ReverbSend {
    explicit ReverbSend(std::vector<float> samples) : r(1) {
        s = scene.addSource(scene.constantBuffer(samples, AL_FORMAT_MONO_FLOAT32));
        // Distance 2 in the direction (front 0.8, left 0.36, up 0.48).
        scene.scene.sources[s].location[0] = -0.72f;
        scene.scene.sources[s].location[1] = 0.96f;
        scene.scene.sources[s].location[2] = -1.6f;
        scene.scene.sources[s].gain = 0.5f;
        slot = scene.addSlot(type::reverb);
        scene.sendTo(s, 0, slot);
    }
    quorl::fx::ReverbParameters& reverb() {
        return static_cast<quorl::fx::ReverbParameters&>(*scene.scene.auxSlots[slot - 1].effect);
    }
    // The settled send in channel `c` of the slot's input.
    float sent(std::uint32_t c, std::uint32_t frame = kFrames - 4) {
        r.render(scene, 30);
        return r.renderer->slotInputBus(slot - 1).channels[c][frame];
    }
    Renderer r;
    RenderScene scene;
    std::uint32_t s = 0;
    std::uint32_t slot = 0;
};

// A multichannel source sends the mean of its channels; a first-order slot
// takes it in W alone, at the W gain of a unit source.
TEST(ReverbSends, MultichannelSourcesSendTheirMeanIntoW) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s =
        scene.addSource(scene.constantBuffer({1.0f, 0.5f}, AL_FORMAT_STEREO_FLOAT32));
    scene.scene.sources[s].gain = 0.5f;
    const std::uint32_t slot = scene.addSlot(type::reverb);
    scene.sendTo(s, 0, slot);
    r.render(scene, 30);
    const hcml::ac::Bus& in = r.renderer->slotInputBus(slot - 1);
    EXPECT_NEAR(in.channels[0][kFrames - 4], 0.5f * 0.75f * 3.5449078f, 1e-4f);
    for (std::uint32_t c = 1; c < 4; ++c) {
        EXPECT_NEAR(in.channels[c][kFrames - 4], 0.0f, 1e-6f) << c;
    }
}

// The renderer hands a reverb the context's speed of sound and metres per
// unit before each block: with the high-frequency decay limited by air
// absorption, only their product shapes the tail.
TEST(ReverbSends, ReverbsTakeTheSpeedOfSoundAndMetresPerUnit) {
    auto tail = [](float speed, float metresPerUnit) {
        Renderer r(1);
        RenderScene scene;
        std::vector<float> noise(1024);
        std::uint32_t seed = 1;
        for (float& v : noise) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        const std::uint32_t s =
            scene.addSource(scene.floatBuffer(noise, AL_FORMAT_MONO_FLOAT32, 48000.0f));
        scene.scene.sources[s].location[2] = -1.0f;
        const std::uint32_t slot = scene.addSlot(type::reverb);
        auto& reverb =
            static_cast<quorl::fx::ReverbParameters&>(*scene.scene.auxSlots[slot - 1].effect);
        reverb.record.decayTime = 5.0f;
        reverb.record.decayHFRatio = 2.0f;
        reverb.record.decayHFLimit = true;
        scene.sendTo(s, 0, slot);
        scene.scene.globals.speedOfSound = speed;
        scene.scene.listener.metresPerUnit = metresPerUnit;
        r.render(scene, 200);
        return std::vector<float>(r.output.soundField.channels[0],
                                  r.output.soundField.channels[0] + kFrames);
    };
    const std::vector<float> a = tail(686.6f, 1.0f);
    const std::vector<float> b = tail(343.3f, 2.0f);
    const std::vector<float> c = tail(343.3f, 1.0f);
    float sameness = 0.0f;
    float difference = 0.0f;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        sameness = std::max(sameness, std::fabs(a[f] - b[f]));
        difference = std::max(difference, std::fabs(a[f] - c[f]));
    }
    EXPECT_LT(sameness, 1e-5f);
    EXPECT_GT(difference, 1e-3f);
}

TEST(ReverbSends, FirstOrderSignsRoomRolloffAndAirAbsorption) {
    const float e = 6.1399603f;
    struct Case {
        float sourceRolloff, reverbRolloff, gain;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.5f},
                          {1.0f, 0.0f, 0.5f / 2.0f},
                          {0.0f, 1.0f, 0.5f / 2.0f},
                          {0.5f, 1.0f, 0.5f / 2.5f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sourceRolloff);
        SCOPED_TRACE(k.reverbRolloff);
        ReverbSend send({1.0f});
        send.scene.scene.sources[send.s].roomRolloffFactor = k.sourceRolloff;
        send.reverb().record.roomRolloffFactor = k.reverbRolloff;
        const float want[4] = {3.5449078f, -e * 0.36f, e * 0.48f, -e * 0.8f};
        for (std::uint32_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(send.sent(c), k.gain * want[c], 1e-4f) << c;
        }
    }

    // Air absorption: at the Nyquist frequency the send with absorption
    // factor 10 (20 m of air at 0.994 per metre) equals a send whose filter
    // cuts the highs by 0.994^20, and is clearly below the plain send.
    const std::vector<float> nyquist = {1.0f, -1.0f};
    ReverbSend plain(nyquist);
    ReverbSend absorbed(nyquist);
    absorbed.scene.scene.sources[absorbed.s].airAbsorptionFactor = 10.0f;
    ReverbSend filtered(nyquist);
    vell3::gf::FilterParameters lowPass;
    lowPass.type = vell3::gf::FilterParameters::kLowPass;
    lowPass.gainHF = std::pow(0.994f, 20.0f);
    filtered.scene.scene.sources[filtered.s].setAuxSend(filtered.slot, 0, 1, lowPass);
    const float a = std::fabs(absorbed.sent(0));
    EXPECT_NEAR(a, std::fabs(filtered.sent(0)), 1e-5f);
    EXPECT_LT(a, 0.95f * std::fabs(plain.sent(0)));
}

// The cone darkens an automatic send by the cone outer gainHF, weighted by
// the cone's solid angle, independently of the cone outer gain.
// An inner angle wider than the outer one counts as the outer one: a full
// inner cone with a 90-degree outer cone is weighted, not skipped.
TEST_F(SendGains, AnInnerAngleBeyondTheOuterCountsAsTheOuter) {
    source().direction[2] = 1.0f;
    source().coneOuterGain = 0.0f;
    source().coneInnerAngle = kPi;
    source().coneOuterAngle = kPi / 4;
    EXPECT_NEAR(level(), 0.5f * (1.0f - std::cos(kPi / 4)) / 2.0f, 1e-4f);
}

TEST_F(SendGains, AutomaticSendsTakeTheConesHighFrequencyGain) {
    source().direction[2] = 1.0f;
    source().coneInnerAngle = kPi / 4;
    source().coneOuterAngle = kPi / 2;
    source().coneOuterGain = 0.5f;
    source().coneOuterGainHF = 0.25f;
    level();
    const float w = 0.32322f;
    const vell3::gf::FilterState& send = scene.scene.rendererStates[s].sends[0].filter;
    EXPECT_NEAR(send.currentGainHF, w + (1.0f - w) * 0.25f, 1e-4f);
    EXPECT_NEAR(send.currentGain, 0.5f * (w + (1.0f - w) * 0.5f), 1e-4f);
    source().sendFilterGainHFAuto = false;
    level();
    EXPECT_NEAR(send.currentGainHF, 1.0f, 1e-4f);
}

TEST_F(SendGains, ManualSendsUseTheDirectGain) {
    scene.scene.auxSlots[slot - 1].auxiliarySendAuto = false;
    EXPECT_NEAR(level(), 0.25f, 1e-4f);  // source gain x distance gain
    source().maxGain = 0.1f;
    EXPECT_NEAR(level(), 0.1f, 1e-4f);  // limits apply
    scene.scene.auxSlots[slot - 1].gain = 0.5f;
    EXPECT_NEAR(level(), 0.05f, 1e-4f);
}

TEST_F(SendGains, MultichannelSourcesSendTheirMeanAndSendsToNowhereAreReset) {
    const std::uint32_t m =
        scene.addSource(scene.constantBuffer({1.0f, 0.5f}, AL_FORMAT_STEREO_FLOAT32));
    scene.sendTo(m, 0, slot);
    scene.sendTo(s, 0, 0);  // the mono source sends nowhere
    EXPECT_NEAR(level(), 0.75f, 1e-4f);
    // A send to a slot without effect resets its filter state.
    scene.sendTo(m, 0, scene.addSlot(0));
    scene.scene.rendererStates[m].sends[0].rampRunning = true;
    r.render(scene);
    EXPECT_NEAR(r.output.lfe.data[kFrames - 4], 0.0f, 1e-6f);  // the LFE slot runs on silence
    EXPECT_FALSE(scene.scene.rendererStates[m].sends[0].rampRunning);
}

}  // namespace

namespace {

TEST(MonoSource, DirectFilterGetsDistanceGainAndAirAbsorption) {
    Renderer r(2);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    quorl::Source& source = scene.scene.sources[s];
    source.location[2] = -10.0f;
    source.airAbsorptionFactor = 1.0f;
    r.render(scene);
    const vell3::gf::FilterState& filter = scene.scene.rendererStates[s].direct.filter;
    EXPECT_NEAR(filter.currentGain, 0.1f, 1e-6f);        // inverse clamped at 10
    EXPECT_NEAR(filter.currentGainHF, 0.94159f, 1e-5f);  // 0.994^10
    // A cone that faces away darkens the direct path too (gainHF auto).
    source.direction[2] = -1.0f;
    source.coneInnerAngle = 0.5f;
    source.coneOuterAngle = 1.0f;
    source.coneOuterGain = 0.5f;
    source.coneOuterGainHF = 0.25f;
    r.render(scene, 80);
    EXPECT_NEAR(filter.currentGain, 0.05f, 1e-5f);
    EXPECT_NEAR(filter.currentGainHF, 0.94159f * 0.25f, 1e-5f);
    source.directFilterGainHFAuto = false;
    r.render(scene, 80);
    EXPECT_NEAR(filter.currentGainHF, 0.94159f, 1e-5f);
}

// The direct gain is limited by the maximum gain first and the minimum gain
// last, so a minimum above the maximum wins.
TEST(MonoSource, GainLimitsApplyMaximumThenMinimum) {
    struct Case {
        float gain, minGain, maxGain, direct;
    };
    const Case cases[] = {{0.5f, 0.0f, 1.0f, 0.5f},
                          {0.5f, 0.7f, 1.0f, 0.7f},
                          {0.5f, 0.0f, 0.3f, 0.3f},
                          {0.5f, 0.7f, 0.3f, 0.7f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.minGain);
        SCOPED_TRACE(k.maxGain);
        Renderer r(1);
        RenderScene scene;
        const std::uint32_t s =
            scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
        quorl::Source& source = scene.scene.sources[s];
        source.location[2] = -1.0f;
        source.gain = k.gain;
        source.minGain = k.minGain;
        source.maxGain = k.maxGain;
        r.render(scene);
        EXPECT_NEAR(scene.scene.rendererStates[s].direct.filter.currentGain, k.direct, 1e-6f);
    }
}

// A source radius scales each order by the order gain of distance / radius.
TEST(MonoSource, RadiusScalesTheOrdersByDistanceOverRadius) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    quorl::Source& source = scene.scene.sources[s];
    source.location[2] = -2.0f;  // in front, distance 2: half the amplitude
    source.radius = 4.0f;
    r.render(scene);
    const vell3::OrderGainTable table(1);
    float o[2];
    table.lookup(0.5f, o);
    ASSERT_LT(o[1], 0.5f);  // far from the unscaled 1
    EXPECT_NEAR(r.at(0), 0.5f * 3.5449078f * o[0], 1e-5f);
    EXPECT_NEAR(r.at(3), 0.5f * -6.1399603f * o[1], 1e-5f);
}

TEST(MonoSource, BeyondTheLinearFadeTheDirectPathFallsSilent) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    scene.scene.globals.distanceModel = AL_LINEAR_DISTANCE;
    quorl::Source& source = scene.scene.sources[s];
    source.maxDistance = 10.0f;
    source.location[2] = -5.0f;
    r.render(scene);
    EXPECT_GT(r.at(0), 1.0f);
    source.location[2] = -20.0f;  // past the end of the fade: gain 0, not 1
    r.render(scene, 60);
    for (std::uint32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(r.at(c), 0.0f, 1e-6f) << c;
    }
    EXPECT_FALSE(scene.scene.rendererStates[s].direct.rampRunning);
}

// Inverse distance with rolloff 2 and reference distance 1: inside the
// reference distance the source is near, and plays at the gain limit of 1
// however near (the formula's denominator turns negative below 0.5 units).
TEST(MonoSource, ANearSourceUnderTheInverseModelPlaysAtFullLevel) {
    for (const float distance : {0.75f, 0.4f, 0.1f}) {
        Renderer r(1);
        RenderScene scene;
        const std::uint32_t s =
            scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
        scene.scene.globals.distanceModel = AL_INVERSE_DISTANCE;
        quorl::Source& source = scene.scene.sources[s];
        source.rolloffFactor = 2.0f;
        source.location[2] = -distance;
        r.render(scene, 2);
        EXPECT_NEAR(r.at(0), 3.5449078f, 1e-4f) << distance;
    }
}

}  // namespace

namespace {

// A source-relative source moves with the listener: the listener's velocity
// gives it no Doppler shift, its own velocity does.
TEST(MonoSource, ASourceRelativeSourceIgnoresTheListenersVelocity) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    quorl::Source& source = scene.scene.sources[s];
    source.sourceRelative = true;
    source.location[2] = -10.0f;
    scene.scene.listener.velocity[2] = 171.65f;
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), kFrames);
    source.velocity[2] = 171.65f;  // approaching at half the speed of sound
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), 3 * kFrames);
}

TEST(MonoSource, DopplerShiftsTheReadingPitch) {
    Renderer r(1);
    RenderScene scene;
    const std::uint32_t s = scene.addSource(scene.constantBuffer({1.0f}, AL_FORMAT_MONO_FLOAT32));
    quorl::Source& source = scene.scene.sources[s];
    source.location[2] = -10.0f;
    source.velocity[2] = 171.65f;  // approaching at half the speed of sound
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), 2 * kFrames);
    source.pitch = 0.5f;
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), 3 * kFrames);
    // A listener receding at the speed of sound hears nothing, and the
    // source does not move on.
    source.velocity[2] = 0.0f;
    scene.scene.listener.velocity[2] = 343.3f;
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), 3 * kFrames);
    // Doppler velocity 0 (clamp speed 0) leaves the pitch alone.
    scene.scene.globals.dopplerVelocity = 0.0f;
    scene.scene.globals.updateClampSpeed();
    r.render(scene);
    EXPECT_EQ(source.frameIndex(), 3 * kFrames + kFrames / 2);
}

}  // namespace
