// The block renderer with a field channel mask: the channels it keeps come
// out exactly as without the mask, in every mixing form, through moving
// sources, gain ramps, group mixes, layout buses, horizontal encodes, B-Format
// and effects; the channels it drops carry no source signal and nothing
// builds up in them from block to block; every mixing form gives the same
// masked field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorl/block_renderer.h"
#include "render_scene.h"
#include "slib/log.h"

namespace {

using quorl::test::RenderScene;

constexpr std::uint32_t kFrames = 256;
constexpr int kOrder = 4;
constexpr std::uint32_t kChannels = (kOrder + 1) * (kOrder + 1);
constexpr int kBlocks = 24;
constexpr vell3::src::Approach kSinc = vell3::src::Approach::SincMedium;
// The block before which the masked renderer takes its mask: the sources'
// gains have settled on every channel by then, so dropping channels also
// ramps them out.
constexpr int kMaskBlock = 3;

// What a 5.1 decoder reads at order 4 (the horizontal harmonics, with W, Y
// and X, which the renderer's user always keeps).
std::uint64_t surroundMask() {
    std::uint64_t mask = 0;
    for (int c : {0, 1, 3, 4, 8, 9, 15, 16, 24}) {
        mask |= std::uint64_t{1} << c;
    }
    return mask;
}

// Ten moving mono sources (more than one group mix), a stereo source on the
// stereo layout, a 5.1 source on its layout, a stereo source at angles
// (encoded straight into the field), a turning B-Format source and, when
// asked, a reverb (first-order input) and an equalizer (whole-field input and
// output) fed by sends from the mono sources.
struct MaskScene {
    explicit MaskScene(bool effects) {
        quorl::Buffer* mono =
            scene.floatBuffer(quorl::test::noiseSamples(4410, 1), AL_FORMAT_MONO_FLOAT32, 44100.0f);
        for (int k = 0; k < 10; ++k) {
            const std::uint32_t s = scene.addSource(mono, kSinc);
            scene.scene.sources[s].buf_pointer = std::uint64_t(k * 397) << 16;
        }
        scene.addSource(scene.floatBuffer(quorl::test::noiseSamples(2 * 1000, 2),
                                          AL_FORMAT_STEREO_FLOAT32, 48000.0f),
                        kSinc);
        scene.addSource(
            scene.floatBuffer(quorl::test::noiseSamples(6 * 1000, 3), AL_FORMAT_51CHN32, 48000.0f),
            kSinc);
        const std::uint32_t angled =
            scene.addSource(scene.floatBuffer(quorl::test::noiseSamples(2 * 900, 4),
                                              AL_FORMAT_STEREO_FLOAT32, 48000.0f),
                            kSinc);
        quorl::Source& pair = scene.scene.sources[angled];
        pair.stereoAngles[0] = 0.6f;
        pair.stereoAngles[1] = -2.2f;
        pair.stereoAnglesSet = true;
        bformat = scene.addSource(scene.floatBuffer(quorl::test::noiseSamples(4 * 800, 5),
                                                    AL_FORMAT_BFORMAT3D_FLOAT32, 48000.0f),
                                  kSinc);
        if (effects) {
            const std::uint32_t reverb = scene.addSlot(quorl::effect_type::reverb);
            const std::uint32_t equalizer = scene.addSlot(quorl::effect_type::equalizer);
            scene.sendTo(0, 0, reverb);
            scene.sendTo(3, 0, reverb);
            scene.sendTo(1, 0, equalizer);
            scene.sendTo(5, 0, equalizer);
        }
    }
    // Block `block` of the motion: the mono sources circle at several heights,
    // the B-Format source turns, and the listener gain dips and comes back.
    void move(int block) {
        for (std::uint32_t s = 0; s < 10; ++s) {
            const float a = 0.4f * float(block) + 0.9f * float(s);
            float* p = scene.scene.sources[s].location;
            p[0] = 3.0f * std::cos(a);
            p[1] = 1.5f * std::sin(1.7f * a);
            p[2] = 3.0f * std::sin(a);
            scene.scene.sources[s].velocity[0] = -30.0f * std::sin(a);
        }
        const float turn = 0.3f * float(block);
        quorl::Source& b = scene.scene.sources[bformat];
        b.orientationAt[0] = std::sin(turn);
        b.orientationAt[2] = -std::cos(turn);
        scene.scene.listener.gain = block >= 8 && block < 14 ? 0.3f : 1.0f;
    }

    RenderScene scene;
    std::uint32_t bformat = 0;
};

struct MaskRun {
    MaskRun(const quorl::MixOps& form, bool effects) : scene(effects) {
        settings.Order = kOrder;
        settings.SRC = 3;
        renderer = std::make_unique<quorl::BlockRenderer>(48000.0, settings, 1,
                                                          std::int32_t(kFrames), &log);
        renderer->setMixOps(form);
        output.resize(kFrames, kChannels);
    }
    void render(int block) {
        scene.move(block);
        renderer->renderBlock(scene.scene.scene, output);
    }
    const float* channel(std::uint32_t c) const { return output.soundField.channels[c]; }

    slib::NullLog log;
    vell3::QuorlConfig settings;
    MaskScene scene;
    std::unique_ptr<quorl::BlockRenderer> renderer;
    quorl::RenderOutputBlock output;
};

std::vector<const quorl::MixOps*> mixForms() {
    std::vector<const quorl::MixOps*> forms = {&quorl::scalarMixOps, &quorl::sseMixOps};
    if (quorl::avx2MixOps() && hcml::processorHasAvx2()) {
        forms.push_back(quorl::avx2MixOps());
    }
    return forms;
}

float peakOf(const float* x) {
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

TEST(FieldChannelMask, KeptChannelsAreExactAndDroppedOnesCarryNoSourceSignal) {
    const std::uint64_t mask = surroundMask();
    // The masked field of the first form, per case: every form gives the
    // same samples.
    std::vector<float> firstForm[2];
    for (const quorl::MixOps* form : mixForms()) {
        for (const bool effects : {false, true}) {
            SCOPED_TRACE(std::string(form->name) + (effects ? " with effects" : ""));
            MaskRun full(*form, effects);
            MaskRun masked(*form, effects);
            std::vector<float> field;
            EXPECT_EQ(masked.renderer->fieldChannelMask(), (std::uint64_t{1} << kChannels) - 1);
            float keptPeak = 0.0f;
            float droppedPeak = 0.0f;
            for (int block = 0; block < kBlocks; ++block) {
                if (block == kMaskBlock) {
                    masked.renderer->setFieldChannelMask(mask);
                }
                full.render(block);
                masked.render(block);
                for (std::uint32_t c = 0; c < kChannels; ++c) {
                    const bool kept = block < kMaskBlock || ((mask >> c) & 1u);
                    if (kept) {
                        ASSERT_EQ(std::memcmp(full.channel(c), masked.channel(c),
                                              kFrames * sizeof(float)),
                                  0)
                            << "block " << block << " channel " << c;
                        keptPeak = std::max(keptPeak, peakOf(full.channel(c)));
                        continue;
                    }
                    // The block that takes the mask ramps the dropped gains
                    // out; from the next one on only effects write there.
                    for (std::uint32_t i = 0; i < kFrames; ++i) {
                        ASSERT_TRUE(std::isfinite(masked.channel(c)[i]))
                            << "block " << block << " channel " << c << " frame " << i;
                        if (!effects && block > kMaskBlock) {
                            ASSERT_EQ(masked.channel(c)[i], 0.0f)
                                << "block " << block << " channel " << c << " frame " << i;
                        }
                    }
                    if (block > kMaskBlock) {
                        droppedPeak = std::max(droppedPeak, peakOf(masked.channel(c)));
                    }
                }
                for (std::uint32_t c = 0; c < kChannels; ++c) {
                    field.insert(field.end(), masked.channel(c), masked.channel(c) + kFrames);
                }
            }
            std::vector<float>& reference = firstForm[effects ? 1 : 0];
            if (reference.empty()) {
                reference = field;
            } else {
                ASSERT_EQ(std::memcmp(reference.data(), field.data(), field.size() * sizeof(float)),
                          0);
            }
            // The scene is loud enough to tell; the equalizer still writes the
            // dropped channels, and what it writes does not build up.
            EXPECT_GT(keptPeak, 0.5f);
            if (effects) {
                EXPECT_GT(droppedPeak, 0.0f);
                EXPECT_LT(droppedPeak, keptPeak);
            }
        }
    }
}

}  // namespace
