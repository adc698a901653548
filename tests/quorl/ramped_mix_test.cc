// The ramped mix: its ramp against a plain reference, and every form against
// the scalar one, sample for sample.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quorl/ramped_mix.h"

namespace {

TEST(RampedMix, RampThenTarget) {
    hcml::ac::Bus bus;
    bus.resize(16, 2);
    bus.clear();
    hcml::FloatTupleVector ones;
    ones.resize(16);
    for (int i = 0; i < 16; ++i) {
        ones.data[i] = 1.0f;
    }
    quorl::SourceFilterState state;
    state.rampRunning = true;
    state.currentGains[0] = 0.0f;
    state.currentGains[1] = 1.0f;
    const float gains[2] = {1.0f, 0.0f};
    quorl::mixRamped(state, bus, ones, gains, 1.0f, 0.25f, quorl::scalarMixOps);
    // Channel 0 rises 0.25, 0.5, 0.75, then 1 from the sample that reaches it.
    const float up[6] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(bus.channels[0][i], up[i]) << i;
    }
    // Channel 1 falls to 0 and then adds nothing.
    const float down[6] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(bus.channels[1][i], down[i]) << i;
    }
    EXPECT_EQ(state.currentGains[0], 1.0f);
    EXPECT_EQ(state.currentGains[1], 0.0f);
    EXPECT_TRUE(state.rampRunning);

    // A block that ends first keeps the last ramped gain.
    bus.clear();
    const float far[2] = {100.0f, 100.0f};
    quorl::mixRamped(state, bus, ones, far, 1.0f, 0.25f, quorl::scalarMixOps);
    EXPECT_FLOAT_EQ(state.currentGains[0], 1.0f + 16 * 0.25f);
    EXPECT_FLOAT_EQ(bus.channels[0][15], 5.0f);

    // Without the ramp flag, or from a NaN, the target applies at once.
    for (bool flag : {false, true}) {
        bus.clear();
        state.rampRunning = flag;
        state.currentGains[0] = flag ? std::nanf("") : 0.0f;
        quorl::mixRamped(state, bus, ones, gains, 2.0f, 0.25f, quorl::scalarMixOps);
        EXPECT_EQ(bus.channels[0][0], 2.0f);
        EXPECT_EQ(state.currentGains[0], 2.0f);
    }
    // Tiny targets become exactly 0.
    bus.clear();
    const float tiny[2] = {1e-30f, -1e-30f};
    state.rampRunning = false;
    quorl::mixRamped(state, bus, ones, tiny, 1.0f, 0.25f, quorl::scalarMixOps);
    EXPECT_EQ(state.currentGains[0], 0.0f);
    EXPECT_EQ(state.currentGains[1], 0.0f);
}

TEST(RampedMix, EveryFormMatchesTheScalarForm) {
    std::vector<const quorl::MixOps*> forms = {&quorl::sseMixOps};
    if (quorl::avx2MixOps() && hcml::processorHasAvx2()) {
        forms.push_back(quorl::avx2MixOps());
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    for (const quorl::MixOps* form : forms) {
        for (std::uint32_t frames : {1u, 3u, 4u, 7u, 8u, 13u, 64u, 255u, 256u, 517u}) {
            for (std::uint32_t channels : {1u, 4u, 9u, 36u}) {
                hcml::ac::Bus a;
                hcml::ac::Bus b;
                a.resize(frames, channels);
                b.resize(frames, channels);
                hcml::FloatTupleVector src;
                src.resize(frames);
                for (std::uint32_t i = 0; i < src.tupleCount * 4; ++i) {
                    src.data[i] = uni(rng);
                }
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::uint32_t i = 0; i < a.tupleCount * 4; ++i) {
                        a.channels[c][i] = b.channels[c][i] = uni(rng);
                    }
                }
                quorl::SourceFilterState sa;
                quorl::SourceFilterState sb;
                float gains[36];
                for (std::uint32_t c = 0; c < channels; ++c) {
                    // Ramps that end at every position, never, or not at all.
                    sa.currentGains[c] = sb.currentGains[c] = uni(rng) * 4;
                    gains[c] = (c % 7 == 3) ? 0.0f : uni(rng) * 4;
                }
                if (channels > 2) {
                    sa.currentGains[1] = sb.currentGains[1] = gains[1];
                }
                sa.rampRunning = sb.rampRunning = (frames % 2 == 1) || channels > 4;
                const float step = frames < 64 ? 0.05f : 0.01f;
                quorl::mixRamped(sa, a, src, gains, 0.75f, step, quorl::scalarMixOps);
                quorl::mixRamped(sb, b, src, gains, 0.75f, step, *form);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    ASSERT_EQ(sa.currentGains[c], sb.currentGains[c]) << form->name << " " << c;
                    for (std::uint32_t i = 0; i < a.tupleCount * 4; ++i) {
                        ASSERT_EQ(a.channels[c][i], b.channels[c][i])
                            << form->name << " frames " << frames << " channel " << c << " sample "
                            << i;
                    }
                }
            }
        }
    }
}

TEST(RampedMix, DispatchFollowsTheFeatures) {
    hcml::CpuFeatures none;
    EXPECT_EQ(&quorl::mixOpsFor(none), &quorl::scalarMixOps);
    hcml::CpuFeatures sse;
    sse.sse = sse.sse2 = true;
    const quorl::MixOps& chosen = quorl::mixOpsFor(sse);
    EXPECT_NE(&chosen, &quorl::scalarMixOps);
}

}  // namespace

namespace {

// A group of sources gives exactly what the same sources give one after
// another through the scalar form, in every form.
// With ramps running in every other source, and with none (the path that
// picks each channel's sources with a gain from bits): channel 3 has no gain
// in any source, as a channel the renderer masks.
TEST(RampedMix, GroupsEqualSourcesOneAfterAnother) {
    std::vector<const quorl::MixOps*> forms = {&quorl::scalarMixOps, &quorl::sseMixOps};
    if (quorl::avx2MixOps() && hcml::processorHasAvx2()) {
        forms.push_back(quorl::avx2MixOps());
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    for (const quorl::MixOps* form : forms) {
        for (std::uint32_t frames : {5u, 16u, 61u, 512u}) {
            for (std::uint32_t count = 1; count <= quorl::kMaxMixGroup; ++count) {
                for (bool ramps : {true, false}) {
                    const std::uint32_t channels = 16;
                    hcml::ac::Bus one;
                    hcml::ac::Bus group;
                    one.resize(frames, channels);
                    group.resize(frames, channels);
                    for (std::uint32_t c = 0; c < channels; ++c) {
                        for (std::uint32_t i = 0; i < one.tupleCount * 4; ++i) {
                            one.channels[c][i] = group.channels[c][i] = uni(rng);
                        }
                    }
                    std::vector<hcml::FloatTupleVector> samples(count);
                    std::vector<quorl::SourceFilterState> a(count);
                    std::vector<quorl::SourceFilterState> b(count);
                    std::vector<std::vector<float>> gains(count, std::vector<float>(channels));
                    std::vector<std::vector<float>> targets(count, std::vector<float>(channels));
                    quorl::MixSource sources[quorl::kMaxMixGroup];
                    for (std::uint32_t s = 0; s < count; ++s) {
                        samples[s].resize(frames);
                        for (std::uint32_t i = 0; i < samples[s].tupleCount * 4; ++i) {
                            samples[s].data[i] = uni(rng);
                        }
                        for (std::uint32_t c = 0; c < channels; ++c) {
                            gains[s][c] = (c + s) % 5 == 0 || c == 3 ? 0.0f : uni(rng) * 3;
                            a[s].currentGains[c] = b[s].currentGains[c] = uni(rng) * 3;
                        }
                        a[s].rampRunning = b[s].rampRunning = ramps && s % 2 == 0;
                        quorl::mixTargets(channels, gains[s].data(), 0.5f, targets[s].data());
                        sources[s] = {samples[s].data, targets[s].data(), b[s].currentGains,
                                      b[s].rampRunning};
                    }
                    for (std::uint32_t s = 0; s < count; ++s) {
                        quorl::mixRamped(a[s], one, samples[s], gains[s].data(), 0.5f, 0.03f,
                                         quorl::scalarMixOps);
                    }
                    form->mixGroup(channels, group.tupleCount, group.channels, sources, count,
                                   0.03f);
                    for (std::uint32_t c = 0; c < channels; ++c) {
                        for (std::uint32_t s = 0; s < count; ++s) {
                            ASSERT_EQ(a[s].currentGains[c], b[s].currentGains[c]);
                            if (!ramps) {  // without a ramp the gains are the targets at once
                                ASSERT_EQ(b[s].currentGains[c], targets[s][c]);
                            }
                        }
                        for (std::uint32_t i = 0; i < one.tupleCount * 4; ++i) {
                            ASSERT_EQ(one.channels[c][i], group.channels[c][i])
                                << form->name << " frames " << frames << " count " << count
                                << (ramps ? " ramps" : " no ramps") << " channel " << c
                                << " sample " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

// The SSE check for ramps that outlast their first sample answers as the
// scalar one, channel by channel, for every kind of pair: equal, rising and
// falling by less or more than a step, landing exactly on the target,
// infinite and not-a-number gains, and at every channel position.
TEST(RampedMix, RampChecksAgree) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float step = 0.25f;
    const float pairs[][2] = {
        // current, target
        {1.0f, 1.0f}, {0.0f, 1.0f},  {0.9f, 1.0f},   {0.75f, 1.0f}, {1.0f, 0.0f},
        {1.0f, 0.9f}, {1.0f, 0.75f}, {0.0f, 0.25f},  {0.0f, 0.26f}, {-1.0f, -0.5f},
        {inf, 1.0f},  {1.0f, inf},   {-inf, 0.0f},   {nan, 1.0f},   {1.0f, nan},
        {nan, nan},   {0.0f, -0.0f}, {1e-30f, 0.0f}, {0.0f, 1e30f}, {-1e30f, 1e30f},
    };
    const std::uint32_t kinds = sizeof(pairs) / sizeof(pairs[0]);
    float currents[36];
    float targets[36];
    for (std::uint32_t kind = 0; kind < kinds; ++kind) {
        const float expected =
            quorl::detail::rampOutlastsFirstSample(pairs[kind][1], pairs[kind][0], step);
        for (std::uint32_t channels : {1u, 3u, 4u, 5u, 9u, 36u}) {
            for (std::uint32_t at = 0; at < channels; ++at) {
                // Every other channel is equal to its target (no ramp).
                for (std::uint32_t c = 0; c < channels; ++c) {
                    currents[c] = targets[c] = 0.5f;
                }
                currents[at] = pairs[kind][0];
                targets[at] = pairs[kind][1];
                EXPECT_EQ(
                    quorl::detail::anyRampOutlastsFirstSample(targets, currents, channels, step),
                    expected)
                    << kind << " " << channels << " " << at;
                EXPECT_EQ(
                    quorl::detail::anyRampOutlastsFirstSampleSSE(targets, currents, channels, step),
                    expected)
                    << kind << " " << channels << " " << at;
            }
        }
    }
}
