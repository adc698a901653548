// Sends of mono sources to slots with mono and first-order inputs wait in
// groups and are added to the slot's bus in one pass: the field after the
// effects is the same, sample for sample, as with every send added on its
// own, through slots that alternate from source to source, groups that fill
// up, a multichannel source between mono ones, silent sends and moving
// sources, in every mixing form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorl/block_renderer.h"
#include "render_scene.h"
#include "slib/log.h"

namespace {

using quorl::test::RenderScene;

constexpr std::uint32_t kFrames = 256;
constexpr int kOrder = 3;
constexpr std::uint32_t kChannels = (kOrder + 1) * (kOrder + 1);
constexpr int kMono = 19;
constexpr int kBlocks = 8;

struct SendRun {
    SendRun(const quorl::MixOps& form, bool group) {
        settings.Order = kOrder;
        settings.SRC = 3;
        renderer = std::make_unique<quorl::BlockRenderer>(48000.0, settings, 1,
                                                          std::int32_t(kFrames), &log);
        renderer->setMixOps(form);
        renderer->groupSends = group;
        output.resize(kFrames, kChannels);

        quorl::Buffer* mono =
            scene.floatBuffer(quorl::test::noiseSamples(4410, 7), AL_FORMAT_MONO_FLOAT32, 44100.0f);
        for (int k = 0; k < kMono; ++k) {
            const std::uint32_t s = scene.addSource(mono, vell3::src::Approach::SincMedium);
            scene.scene.sources[s].buf_pointer = std::uint64_t(k * 211) << 16;
            if (k == 9) {
                // A multichannel source between the mono ones, with a send.
                stereo = scene.addSource(scene.floatBuffer(quorl::test::noiseSamples(2 * 900, 8),
                                                           AL_FORMAT_STEREO_FLOAT32, 48000.0f),
                                         vell3::src::Approach::SincMedium);
            }
        }
        const std::uint32_t reverb = scene.addSlot(quorl::effect_type::reverb);  // first order
        const std::uint32_t echo = scene.addSlot(quorl::effect_type::echo);      // mono
        const std::uint32_t chorus = scene.addSlot(quorl::effect_type::chorus);  // mono
        const std::uint32_t slots[3] = {reverb, echo, chorus};
        for (int k = 0; k < kMono; ++k) {
            const std::uint32_t s = k < 10 ? std::uint32_t(k) : std::uint32_t(k + 1);
            // Runs of one slot long enough to fill a group, then alternating.
            scene.sendTo(s, 0, k < 12 ? reverb : slots[k % 3]);
            if (k % 4 == 0) {
                scene.sendTo(s, 1, echo);
            }
        }
        scene.sendTo(stereo, 0, reverb);
    }
    void render(int block) {
        for (int k = 0; k < kMono; ++k) {
            const std::uint32_t s = k < 10 ? std::uint32_t(k) : std::uint32_t(k + 1);
            const float a = 0.5f * float(block) + 0.7f * float(k);
            float* p = scene.scene.sources[s].location;
            p[0] = 2.0f * std::cos(a);
            p[1] = std::sin(1.3f * a);
            p[2] = 2.0f * std::sin(a);
            // One source's sends fall silent for a while.
            scene.scene.sources[s].gain = k == 5 && block >= 3 && block < 5 ? 0.0f : 1.0f;
        }
        renderer->renderBlock(scene.scene, output);
    }

    slib::NullLog log;
    vell3::QuorlConfig settings;
    RenderScene scene;
    std::uint32_t stereo = 0;
    std::unique_ptr<quorl::BlockRenderer> renderer;
    quorl::RenderOutputBlock output;
};

TEST(SendGroups, GroupedSendsGiveTheSameFieldAsSendsOneByOne) {
    std::vector<const quorl::MixOps*> forms = {&quorl::scalarMixOps, &quorl::sseMixOps};
    if (quorl::avx2MixOps() && hcml::processorHasAvx2()) {
        forms.push_back(quorl::avx2MixOps());
    }
    for (const quorl::MixOps* form : forms) {
        SCOPED_TRACE(form->name);
        SendRun grouped(*form, true);
        SendRun single(*form, false);
        for (int block = 0; block < kBlocks; ++block) {
            grouped.render(block);
            single.render(block);
            float peak = 0.0f;
            for (std::uint32_t c = 0; c < kChannels; ++c) {
                const float* g = grouped.output.soundField.channels[c];
                const float* s = single.output.soundField.channels[c];
                for (std::uint32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(g[i], s[i])
                        << "block " << block << " channel " << c << " frame " << i;
                    peak = std::max(peak, std::fabs(g[i]));
                }
            }
            EXPECT_GT(peak, 0.01f) << "block " << block;
        }
    }
}

}  // namespace
