#include "vell3core/fx/eax_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/bus.h"
#include "math/cpu_features.h"

namespace {

using vell3::fx::EAXReverb;
using vell3::fx::EAXReverbParameters;

const vell3::ListenerBasis kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Drives one core block by block and keeps every output sample.
class Runner {
public:
    Runner(const vell3::ListenerBasis& basis, bool highQuality, float fs, std::uint32_t block = 256)
        : reverb(basis, block, highQuality, fs), block_(block) {
        in_.resize(block, 4);
        out_.resize(block, 4);
    }

    // Feeds `frames` frames (a multiple of the block) of input given per
    // frame by `source`(frame, channel); appends the output to `result`.
    template <class Source>
    void run(const EAXReverbParameters& p, std::size_t frames, Source source,
             float slotGain = 1.0f) {
        for (std::size_t done = 0; done < frames; done += block_) {
            for (int c = 0; c < 4; ++c) {
                for (std::uint32_t i = 0; i < block_; ++i) {
                    in_.channels[c][i] = source(frames_ + i, c);
                }
            }
            out_.clear();
            const float* in[4] = {in_.channels[0], in_.channels[1], in_.channels[2],
                                  in_.channels[3]};
            float* out[4] = {out_.channels[0], out_.channels[1], out_.channels[2],
                             out_.channels[3]};
            reverb.process(p, in, out, slotGain);
            for (int c = 0; c < 4; ++c) {
                result[c].insert(result[c].end(), out_.channels[c], out_.channels[c] + block_);
            }
            frames_ += block_;
        }
    }

    EAXReverb reverb;
    std::vector<float> result[4];

private:
    std::uint32_t block_;
    std::size_t frames_ = 0;
    hcml::ac::Bus in_;
    hcml::ac::Bus out_;
};

auto impulseIn(int channel) {
    return [channel](std::size_t frame, int c) { return frame == 0 && c == channel ? 1.0f : 0.0f; };
}

struct Line {
    std::uint32_t length;
    std::uint32_t tap;
};

TEST(EAXReverb, ConstructionSizesFollowRateAndQuality) {
    struct Case {
        float fs;
        bool high;
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> out;
        std::vector<Line> lines;
        std::uint32_t early, modulation, echo;
    };
    const Case cases[] = {
        {48000.0f,
         false,
         {106, 85, 127, 144},
         {63, 56, 73, 44},
         {{4205, 3346}, {4730, 3378}, {5796, 3305}, {5281, 3246}},
         32768,
         32768,
         16384},
        {48000.0f,
         true,
         {106, 85, 127, 144},
         {63, 56, 73, 44},
         {{4971, 1969},
          {5220, 2485},
          {4149, 1371},
          {3860, 1055},
          {4410, 737},
          {5673, 2825},
          {6191, 5431},
          {5440, 5097},
          {4701, 4401},
          {5932, 4070}},
         32768,
         32768,
         16384},
        {44100.0f,
         false,
         {97, 78, 116, 132},
         {58, 51, 67, 40},
         {{3863, 3074}, {4346, 3104}, {5325, 3036}, {4852, 2983}},
         32768,
         32768,
         16384},
        {8000.0f,
         true,
         {18, 14, 21, 24},
         {11, 9, 12, 7},
         {{828, 328},
          {870, 414},
          {691, 228},
          {643, 175},
          {735, 122},
          {945, 470},
          {1031, 905},
          {906, 849},
          {783, 733},
          {988, 678}},
         8192,
         4096,
         2048},
        {192000.0f,
         false,
         {424, 340, 506, 575},
         {252, 224, 292, 176},
         {{16820, 13386}, {18923, 13515}, {23184, 13221}, {21125, 12987}},
         131072,
         131072,
         65536},
    };
    for (const Case& c : cases) {
        const EAXReverb r(kIdentity, 128, c.high, c.fs);
        SCOPED_TRACE(testing::Message() << c.fs << (c.high ? " high" : " low"));
        ASSERT_EQ(r.lineCount(), c.lines.size());
        std::uint32_t smallestTap = UINT32_MAX;
        for (std::uint32_t i = 0; i < r.lineCount(); ++i) {
            EXPECT_EQ(r.lateLine(i).length, c.lines[i].length) << i;
            EXPECT_EQ(r.lateLine(i).tap, c.lines[i].tap) << i;
            EXPECT_GT(r.lateLine(i).ring.getSize(), c.lines[i].length);
            EXPECT_FLOAT_EQ(r.lateLine(i).tapExponent,
                            static_cast<float>(double(c.lines[i].tap) / c.lines[i].length - 1.0));
            smallestTap = std::min(smallestTap, c.lines[i].tap);
        }
        EXPECT_FLOAT_EQ(r.smallestTapSeconds(), smallestTap / c.fs);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.inputDiffuser(k).delay(), c.in[k]) << k;
            EXPECT_EQ(r.outputDiffuser(k).delay(), c.out[k]) << k;
            EXPECT_FLOAT_EQ(r.inputDiffuser(k).gain(),
                            -std::pow(10.0f, -3.0f * c.in[k] / (0.1f * c.fs)));
            EXPECT_GE(r.inputDiffuser(k).ringSize(), std::uint32_t(0.02 * c.fs + 1.5));
        }
        EXPECT_EQ(r.earlyLineSize(), c.early);
        EXPECT_EQ(r.modulationLineSize(), c.modulation);
        EXPECT_EQ(r.echoLineSize(), c.echo);
    }
}

TEST(EAXReverb, ModulationLineHoldsTheDeepestReadAtEveryRate) {
    for (float fs : {8000.0f, 37800.0f, 40000.0f, 41000.0f, 44100.0f, 96000.0f}) {
        const EAXReverb r(kIdentity, 64, true, fs);
        EXPECT_GE(r.modulationLineSize(), 0.45 * fs + 2.0) << fs;
    }
}

TEST(EAXReverb, ActiveLinesFollowDensity) {
    struct Case {
        bool high;
        float density;
        float active;
    };
    for (const Case& c :
         {Case{false, 0.0f, 2.0f}, Case{false, 0.5f, 3.0f}, Case{false, 1.0f, 4.0f},
          Case{true, 0.0f, 2.0f}, Case{true, 1.0f, 10.0f}, Case{true, 0.25f, 4.0f}}) {
        Runner r(kIdentity, c.high, 48000.0f);
        EAXReverbParameters p;
        p.density = c.density;
        r.run(p, 256, [](std::size_t, int) { return 0.0f; });
        EXPECT_FLOAT_EQ(r.reverb.activeLineCount(), c.active) << c.high << " " << c.density;
        // Lines past the active count are silent.
        const std::uint32_t whole = static_cast<std::uint32_t>(c.active);
        for (std::uint32_t i = whole; i < r.reverb.lineCount(); ++i) {
            EXPECT_EQ(r.reverb.lateLine(i).feedback, 0.0f) << i;
        }
    }
    // Half a line: weight sqrt(0.5) on the fourth line.
    Runner r(kIdentity, false, 48000.0f);
    EAXReverbParameters p;
    p.density = 0.75f;
    p.decayTime = 0.1f;
    r.run(p, 256, [](std::size_t, int) { return 0.0f; });
    const double K = std::pow(10.0, -3.0 * r.reverb.lateLine(3).length / 4800.0);
    EXPECT_NEAR(r.reverb.lateLine(3).feedback, -K * std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(r.reverb.lateLine(0).feedback, -std::pow(10.0, -3.0 * 4205 / 4800.0), 1e-7);
    EXPECT_NEAR(r.reverb.lateLine(0).feedback, -0.0024, 1e-4);
}

// T60 from the backward-integrated energy of the W output between -5 and
// -35 dB (a straight-line fit, extrapolated to -60 dB).
double measuredT60(const std::vector<float>& y, double fs) {
    std::vector<double> energy(y.size() + 1, 0.0);
    for (std::size_t i = y.size(); i-- > 0;) {
        energy[i] = energy[i + 1] + double(y[i]) * y[i];
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (db <= -5.0 && db >= -35.0) {
            const double t = i / fs;
            sx += t;
            sy += db;
            sxx += t * t;
            sxy += t * db;
            ++count;
        }
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST(EAXReverb, ImpulseResponseDecaysInTheAskedTime) {
    for (bool high : {false, true}) {
        for (float decay : {0.5f, 1.49f, 5.0f}) {
            const float fs = 48000.0f;
            Runner r(kIdentity, high, fs, 512);
            EAXReverbParameters p;
            p.decayTime = decay;
            p.decayHFRatio = 1.0f;
            p.decayLFRatio = 1.0f;
            p.gainHF = 1.0f;
            p.decayHFLimit = false;
            p.reflectionsGain = 0.0f;
            const std::size_t frames = static_cast<std::size_t>(1.3 * decay * fs / 512 + 4) * 512;
            r.run(p, frames, impulseIn(0));
            const double t60 = measuredT60(r.result[0], fs);
            EXPECT_NEAR(t60, decay, 0.1 * decay) << (high ? "high" : "low") << " quality";
            std::printf("T60 %s quality, asked %.2f s: measured %.3f s\n", high ? "high" : "low",
                        decay, t60);
        }
    }
}

TEST(EAXReverb, BlockLengthDoesNotChangeTheSteadyResponse) {
    // With parameters that do not change, only the anti-denormal offsets
    // (placed per block) depend on how the signal is cut into blocks. A block
    // length that is not a multiple of four also exercises the whole-tuple
    // writes.
    EAXReverbParameters p;
    p.reflectionsPan[1] = 0.4f;
    p.lateReverbPan[0] = -0.3f;
    Runner odd(kIdentity, true, 44100.0f, 130);
    Runner even(kIdentity, true, 44100.0f, 520);
    odd.run(p, 130 * 80, impulseIn(0));
    even.run(p, 520 * 20, impulseIn(0));
    double peak = 0.0;
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(odd.result[c].size(), even.result[c].size());
        for (std::size_t i = 0; i < odd.result[c].size(); ++i) {
            ASSERT_NEAR(odd.result[c][i], even.result[c][i], 1e-6) << c << " " << i;
            peak = std::max(peak, double(std::fabs(even.result[c][i])));
        }
    }
    EXPECT_GT(peak, 1e-3);
}

TEST(EAXReverb, ZeroGainAddsNothing) {
    Runner r(kIdentity, true, 44100.0f);
    EAXReverbParameters p;
    p.gain = 0.0f;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    r.run(p, 4096, [&](std::size_t, int) { return d(rng); });
    for (int c = 0; c < 4; ++c) {
        for (float v : r.result[c]) {
            ASSERT_EQ(v, 0.0f);
        }
    }
    // So does a slot gain of 0.
    Runner s(kIdentity, false, 44100.0f);
    s.run(
        EAXReverbParameters{}, 1024, [&](std::size_t, int) { return d(rng); }, 0.0f);
    for (int c = 0; c < 4; ++c) {
        for (float v : s.result[c]) {
            ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST(EAXReverb, EarlyTapsAreDelayedTurnedCopies) {
    const float fs = 48000.0f;
    EAXReverbParameters p;
    p.lateReverbGain = 0.0f;
    p.gain = 1.0f;
    p.gainHF = 1.0f;
    p.reflectionsGain = 1.0f;
    p.reflectionsDelay = 0.007f;  // e = 337
    p.lateReverbDelay = 0.011f;   // l = 528: taps at 337, 337 + 165 + 1, 337 + 429 + 2
    const std::size_t taps[3] = {337, 503, 768};
    const float h = 0.5f;
    const float s = 0.707107f;
    struct Case {
        int inputChannel;
        float expected[3][4];  // per tap: W, Y, Z, X
    };
    const Case cases[] = {
        {0, {{h, 0, 0, 0}, {h, 0, 0, 0}, {0.5f * h, 0, 0, 0}}},
        {3, {{0, -s * h, 0, s * h}, {0, s * h, 0, s * h}, {0, 0, 0, -0.5f * h}}},
        {1, {{0, s * h, 0, s * h}, {0, s * h, 0, -s * h}, {0, -0.5f * h, 0, 0}}},
        {2, {{0, 0, h, 0}, {0, 0, h, 0}, {0, 0, -0.5f * h, 0}}},
    };
    for (const Case& c : cases) {
        Runner r(kIdentity, false, fs);
        r.run(p, 1024, impulseIn(c.inputChannel));
        for (int c2 = 0; c2 < 4; ++c2) {
            for (std::size_t i = 0; i < 1024; ++i) {
                float expected = 0.0f;
                for (int t = 0; t < 3; ++t) {
                    if (i == taps[t]) {
                        expected = c.expected[t][c2];
                    }
                }
                ASSERT_NEAR(r.result[c2][i], expected, 1e-6)
                    << "input " << c.inputChannel << " output " << c2 << " frame " << i;
            }
        }
    }
}

TEST(EAXReverb, ReflectionsPanOfLengthOneComesOnlyFromItsDirection) {
    EAXReverbParameters p;
    p.lateReverbGain = 0.0f;
    p.gain = 1.0f;
    p.gainHF = 1.0f;
    p.reflectionsGain = 1.0f;
    p.reflectionsPan[0] = 0.6f;  // forward and up
    p.reflectionsPan[2] = 0.8f;
    Runner r(kIdentity, false, 48000.0f);
    // A directional input is dropped; the omnidirectional part arrives from
    // the pan direction: Y = 0, Z = 0.8 W, X = -0.6 W (the encoding signs).
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    r.run(p, 2048, [&](std::size_t, int) { return d(rng); });
    double energy = 0.0;
    for (std::size_t i = 0; i < 2048; ++i) {
        const float w = r.result[0][i];
        energy += double(w) * w;
        ASSERT_NEAR(r.result[1][i], 0.0f, 1e-6f) << i;
        ASSERT_NEAR(r.result[2][i], 0.8f * w, 1e-6f) << i;
        ASSERT_NEAR(r.result[3][i], -0.6f * w, 1e-6f) << i;
    }
    EXPECT_GT(energy, 1.0);
}

TEST(EAXReverb, EarlyDelayChangeCrossFades) {
    const float fs = 48000.0f;
    EAXReverbParameters p;
    p.lateReverbGain = 0.0f;
    p.gain = 1.0f;
    p.gainHF = 1.0f;
    p.reflectionsGain = 2.0f;
    p.reflectionsDelay = 0.0f;  // e = 1
    p.lateReverbDelay = 0.0f;   // taps 1, 2, 3
    Runner r(kIdentity, false, fs, 256);
    auto dc = [](std::size_t, int c) { return c == 0 ? 1.0f : 0.0f; };
    r.run(p, 512, dc);
    EXPECT_FLOAT_EQ(r.result[0][511], 2.5f);  // (1 + 1 + 0.5) x h, h = 1
    p.reflectionsDelay = 0.001f;              // a steady input: the fade keeps the level
    r.run(p, 256, dc);
    for (std::size_t i = 512; i < 768; ++i) {
        ASSERT_NEAR(r.result[0][i], 2.5f, 1e-5) << i;
    }
}

TEST(EAXReverb, LatePanOfLengthOneCollapsesTheDirections) {
    const float fs = 48000.0f;
    for (bool high : {false, true}) {
        Runner r(kIdentity, high, fs);
        EAXReverbParameters p;
        p.reflectionsGain = 0.0f;
        p.gainHF = 1.0f;
        p.lateReverbPan[1] = 1.0f;  // all from the left
        r.run(p, 48000 / 256 * 256, impulseIn(0));
        double energy = 0.0;
        for (std::size_t i = 0; i < r.result[0].size(); ++i) {
            const float w = r.result[0][i];
            energy += double(w) * w;
            ASSERT_NEAR(r.result[1][i], -1.7320508f * w, 1e-6f + 1e-5f * std::fabs(w)) << i;
            ASSERT_NEAR(r.result[2][i], 0.0f, 1e-6f) << i;
            ASSERT_NEAR(r.result[3][i], 0.0f, 1e-6f) << i;
        }
        EXPECT_GT(energy, 1e-3);
    }
}

// The directional part of the output as a vector: (-X, -Y, Z) / sqrt(3).
void direction(const Runner& r, std::size_t i, float* d) {
    d[0] = -r.result[3][i];
    d[1] = -r.result[1][i];
    d[2] = r.result[2][i];
}

TEST(EAXReverb, TurningTheListenerTurnsTheLateField) {
    const float fs = 44100.0f;
    EAXReverbParameters p;
    p.reflectionsGain = 0.0f;
    vell3::ListenerBasis basis = kIdentity;
    Runner still(kIdentity, true, fs);
    Runner turning(basis, true, fs);
    still.run(p, 2048, impulseIn(0));
    turning.run(p, 2048, impulseIn(0));
    for (std::size_t i = 0; i < 2048; ++i) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(still.result[c][i], turning.result[c][i]);
        }
    }
    // The listener turns 90 degrees to the left: its frame's rows are the
    // world's left, back and up. The basis is read by reference, so the next
    // blocks use it without telling the core. After the gain ramps (0.1 s
    // per unit) the late field is the world field seen from the new frame.
    basis = vell3::ListenerBasis{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    still.run(p, 44032, [](std::size_t, int) { return 0.0f; });
    turning.run(p, 44032, [](std::size_t, int) { return 0.0f; });
    double energy = 0.0;
    for (std::size_t i = 40000; i < 46080; ++i) {
        float a[3], b[3], turned[3];
        direction(still, i, a);
        direction(turning, i, b);
        vell3::rotateToListener(basis, a[0], a[1], a[2], &turned[0], &turned[1], &turned[2]);
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(b[k], turned[k], 1e-6f + 1e-4f * std::fabs(turned[k])) << i << " " << k;
        }
        ASSERT_FLOAT_EQ(still.result[0][i], turning.result[0][i]);
        energy += double(a[0]) * a[0] + double(a[1]) * a[1];
    }
    EXPECT_GT(energy, 1e-8);
}

TEST(EAXReverb, AirAbsorptionLimitsTheHighDecay) {
    const float fs = 48000.0f;
    Runner r(kIdentity, false, fs);
    r.reverb.speedOfSound = 343.3f;
    EAXReverbParameters p;
    p.decayTime = 5.0f;
    p.decayHFRatio = 2.0f;  // 10 s asked, about 3.35 s allowed by the air
    r.run(p, 256, [](std::size_t, int) { return 0.0f; });
    const double limitSeconds = -60.0 / (20.0 * std::log10(0.994) * 343.3);
    EXPECT_NEAR(limitSeconds, 3.34, 0.01);
    const auto& line = r.reverb.lateLine(0);
    const double K = std::pow(10.0, -3.0 * line.length / (5.0 * fs));
    const double N = std::pow(10.0, -3.0 * line.length / (limitSeconds * fs)) / K;
    const auto& entry =
        r.reverb.filterTables().hf1[vell3::gf::FilterTables::entryFor(static_cast<float>(N))];
    EXPECT_EQ(line.hfC0, entry.c0);
    EXPECT_EQ(line.hfC1, entry.c1);
    EXPECT_EQ(line.hfBoost, 0.0f);

    // Air of gain 1 does not limit: the HF decay is 2 x decayTime, a boost.
    p.airAbsorptionGainHF = 1.0f;
    r.run(p, 256, [](std::size_t, int) { return 0.0f; });
    const double boost = std::pow(10.0, -3.0 * line.length / (10.0 * fs)) / K - 1.0;
    EXPECT_NEAR(line.hfBoost, boost, 1e-6);

    // Thicker air limits it further, from the next block on.
    p.airAbsorptionGainHF = 0.98f;
    r.run(p, 256, [](std::size_t, int) { return 0.0f; });
    const double thickSeconds = -60.0 / (20.0 * std::log10(double(0.98f)) * 343.3);
    const double thick = std::pow(10.0, -3.0 * line.length / (thickSeconds * fs)) / K;
    const auto& thickEntry =
        r.reverb.filterTables().hf1[vell3::gf::FilterTables::entryFor(static_cast<float>(thick))];
    EXPECT_EQ(line.hfC0, thickEntry.c0);
    EXPECT_EQ(line.hfC1, thickEntry.c1);
    EXPECT_NE(thickEntry.c0, entry.c0);
}

TEST(EAXReverb, ScalarAndSseFormsAgree) {
    const hcml::CpuFeatures saved = hcml::cpuFeatures;
    hcml::cpuFeatures = {false, false};
    Runner scalar(kIdentity, true, 48000.0f, 200);
    hcml::cpuFeatures = {true, true};
    Runner sse(kIdentity, true, 48000.0f, 200);
    hcml::cpuFeatures = saved;
    EAXReverbParameters p;
    p.reflectionsPan[0] = 0.5f;
    p.lateReverbPan[2] = -0.3f;
    p.modulationDepth = 0.5f;
    p.echoDepth = 0.4f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> noise(4 * 12000);
    for (float& v : noise) {
        v = d(rng);
    }
    auto source = [&](std::size_t frame, int c) { return noise[(4 * frame + c) % noise.size()]; };
    for (int step = 0; step < 6; ++step) {
        // Changing gains keep the ramps running.
        p.reflectionsGain = 0.1f * step;
        p.lateReverbGain = 2.0f - 0.3f * step;
        scalar.run(p, 2000, source);
        sse.run(p, 2000, source);
    }
    double peak = 0.0;
    double worst = 0.0;
    for (int c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < scalar.result[c].size(); ++i) {
            peak = std::max(peak, double(std::fabs(scalar.result[c][i])));
            worst = std::max(worst, double(std::fabs(scalar.result[c][i] - sse.result[c][i])));
        }
    }
    EXPECT_GT(peak, 0.01);
    // The two forms of the gain ramps round differently (block_ops.h).
    EXPECT_LT(worst, 1e-4 * peak);
}

TEST(EAXReverb, ExtremeParametersStayFiniteAndFreeOfDenormalsAtEveryRate) {
    EAXReverbParameters loud;
    loud.decayTime = 20.0f;
    loud.decayHFRatio = 2.0f;
    loud.decayLFRatio = 2.0f;
    loud.decayHFLimit = false;
    loud.gain = 1.0f;
    loud.gainHF = 1.0f;
    loud.reflectionsGain = 3.16f;
    loud.lateReverbGain = 10.0f;
    loud.reflectionsDelay = 0.3f;
    loud.lateReverbDelay = 0.1f;
    loud.echoTime = 0.075f;
    loud.echoDepth = 1.0f;
    loud.modulationTime = 0.04f;
    loud.modulationDepth = 1.0f;
    loud.diffusion = 0.0f;
    loud.hfReference = 20000.0f;
    loud.lfReference = 20.0f;
    loud.lateReverbPan[0] = 1.0f;
    EAXReverbParameters thin;
    thin.decayTime = 0.1f;
    thin.decayHFRatio = 0.1f;
    thin.decayLFRatio = 0.1f;
    thin.density = 0.0f;
    thin.diffusion = 1.0f;
    thin.gain = 1.0f;
    thin.gainHF = 0.001f;
    thin.gainLF = 0.001f;
    thin.airAbsorptionGainHF = 0.892f;
    thin.reflectionsDelay = 0.0f;
    thin.lateReverbDelay = 0.0f;
    thin.echoTime = 0.25f;
    thin.echoDepth = 1.0f;
    thin.modulationTime = 4.0f;
    thin.modulationDepth = 1.0f;
    thin.hfReference = 1000.0f;
    thin.lfReference = 1000.0f;
    std::vector<float> noise(1 << 18);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : noise) {
        v = d(rng);
    }
    // The standard rates across the range, and 37800 Hz, where a modulation
    // line of only 0.4 fs would wrap under the deepest read.
    const float rates[] = {8000, 11025, 22050, 37800, 44100, 48000, 96000, 192000};
    int index = 0;
    for (float fs : rates) {
        const bool high = index % 2 == 0;
        const EAXReverbParameters& p = index % 4 < 2 ? loud : thin;
        ++index;
        constexpr std::uint32_t kBlock = 512;
        EAXReverb reverb(kIdentity, kBlock, high, fs);
        hcml::ac::Bus in;
        hcml::ac::Bus out;
        in.resize(kBlock, 4);
        out.resize(kBlock, 4);
        const float* input[4] = {in.channels[0], in.channels[1], in.channels[2], in.channels[3]};
        float* output[4] = {out.channels[0], out.channels[1], out.channels[2], out.channels[3]};
        const std::size_t noiseBlocks = static_cast<std::size_t>(60.0f * fs) / kBlock;
        const std::size_t silentBlocks = static_cast<std::size_t>(5.0f * fs) / kBlock;
        double peak = 0.0;
        for (std::size_t block = 0; block < noiseBlocks + silentBlocks; ++block) {
            for (int c = 0; c < 4; ++c) {
                if (block < noiseBlocks) {
                    // A fresh stretch of the noise table each block.
                    const std::size_t start = (block * 7919 + c * 104729) % (noise.size() - kBlock);
                    std::memcpy(in.channels[c], noise.data() + start, kBlock * sizeof(float));
                } else {
                    std::memset(in.channels[c], 0, kBlock * sizeof(float));
                }
            }
            out.clear();
            reverb.process(p, input, output, 1.0f);
            for (int c = 0; c < 4; ++c) {
                for (std::uint32_t i = 0; i < kBlock; ++i) {
                    const float v = out.channels[c][i];
                    ASSERT_TRUE(std::isfinite(v)) << fs;
                    ASSERT_TRUE(v == 0.0f || std::fabs(v) >= 1.17549435e-38f) << fs << " denormal";
                    peak = std::max(peak, double(std::fabs(v)));
                }
            }
        }
        EXPECT_LT(peak, 1e4) << fs;
    }
}

}  // namespace

namespace {

// First frame whose W output exceeds a thousandth of the run's peak.
std::size_t onset(const std::vector<float>& y) {
    float peak = 0.0f;
    for (float v : y) {
        peak = std::max(peak, std::fabs(v));
    }
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::fabs(y[i]) > 1e-3f * peak) {
            return i;
        }
    }
    return y.size();
}

// Only the late tail: no reflections, no modulation, no echo.
EAXReverbParameters lateOnly(float lateDelay) {
    EAXReverbParameters p;
    p.reflectionsGain = 0.0f;
    p.modulationDepth = 0.0f;
    p.echoDepth = 0.0f;
    p.lateReverbDelay = lateDelay;
    return p;
}

}  // namespace

// A change of the late delay glides one sample every 4th frame: an impulse
// that enters as the glide starts leaves the modulation line when the frames
// since it entered equal the growing delay, about 4/3 of the old delay later
// instead of the old delay.
TEST(EAXReverb, LateDelayGlidesOneSampleEveryFourthFrame) {
    const float fs = 48000.0f;
    const std::size_t frames = 8192;
    auto impulseAt256 = [](std::size_t frame, int c) {
        return frame == 256 && c == 0 ? 1.0f : 0.0f;
    };
    Runner fixed(kIdentity, false, fs);
    fixed.run(lateOnly(0.08f), frames, impulseAt256);
    Runner gliding(kIdentity, false, fs);
    gliding.run(lateOnly(0.08f), 256, impulseAt256);  // the first block jumps
    gliding.run(lateOnly(0.1f), frames - 256, impulseAt256);

    const std::int64_t d1 =
        static_cast<std::int64_t>((0.08 + 0.007 - fixed.reverb.smallestTapSeconds()) * fs + 1.5);
    ASSERT_GT(d1, 600);
    // The delay grows by one on the frames whose number is a multiple of 4,
    // before that frame's read.
    std::int64_t delay = d1;
    std::int64_t leaves = -1;
    for (std::int64_t n = 256; n < 256 + 4 * d1; ++n) {
        if (n % 4 == 0) {
            ++delay;
        }
        if (n - 256 == delay) {
            leaves = n - 256;
            break;
        }
    }
    ASSERT_GT(leaves, d1);
    EXPECT_NEAR(static_cast<double>(leaves), 4.0 * d1 / 3.0, 2.0);
    const auto late = static_cast<std::int64_t>(onset(gliding.result[0])) -
                      static_cast<std::int64_t>(onset(fixed.result[0]));
    EXPECT_NEAR(static_cast<double>(late), static_cast<double>(leaves - d1), 1.0);
}

// The echo comb feeds back with a negative gain e = -10^(-3 echoTime /
// decayTime) x echoDepth x (1 - diffusion / 2): the tail with the echo is
// the tail without it plus e times itself one echo time later.
TEST(EAXReverb, EchoFeedsBackWithANegativeGain) {
    const float fs = 48000.0f;
    const std::size_t frames = 16384;
    EAXReverbParameters plain = lateOnly(0.011f);
    plain.echoTime = 0.1f;
    plain.decayTime = 3.0f;
    EAXReverbParameters echoing = plain;
    echoing.echoDepth = 1.0f;
    Runner a(kIdentity, false, fs);
    a.run(plain, frames, impulseIn(0));
    Runner b(kIdentity, false, fs);
    b.run(echoing, frames, impulseIn(0));
    // A depth changed on the way takes effect: half the depth for a silent
    // block, then the impulse one block later.
    constexpr std::size_t kLater = 256;
    EAXReverbParameters halfDepth = echoing;
    halfDepth.echoDepth = 0.5f;
    Runner c(kIdentity, false, fs);
    c.run(halfDepth, kLater, [](std::size_t, int) { return 0.0f; });
    c.run(echoing, frames,
          [](std::size_t frame, int ch) { return frame == kLater && ch == 0 ? 1.0f : 0.0f; });

    // The echo's gain: what the echoing response adds, regressed on the
    // plain response one echo earlier.
    const std::size_t d = 4800;
    const auto echoGain = [&](const std::vector<float>& with, std::size_t shift) {
        const std::size_t start = onset(a.result[0]) + d;
        double num = 0.0, den = 0.0;
        for (std::size_t n = start; n < start + d && n < frames; ++n) {
            const double diff = double(with[n + shift]) - a.result[0][n];
            num += diff * a.result[0][n - d];
            den += double(a.result[0][n - d]) * a.result[0][n - d];
        }
        return den > 0.0 ? num / den : 0.0;
    };
    const double expected = -std::pow(10.0, -3.0 * 0.1 / 3.0) * 0.5;
    EXPECT_NEAR(echoGain(b.result[0], 0), expected, 0.02 * std::fabs(expected));
    EXPECT_NEAR(echoGain(c.result[0], kLater), expected, 0.02 * std::fabs(expected));
}

// The smoothed density takes its first value at once, then falls by 2B/fs
// and rises by 4B/fs per block of B frames, never passing its target.
TEST(EAXReverb, DensityGlidesFasterUpThanDown) {
    const float fs = 48000.0f;
    const std::uint32_t block = 256;
    Runner r(kIdentity, false, fs, block);
    auto silence = [](std::size_t, int) { return 0.0f; };
    EAXReverbParameters p;
    p.density = 1.0f;
    r.run(p, block, silence);
    EXPECT_FLOAT_EQ(r.reverb.activeLineCount(), 4.0f);
    const double down = 2.0 * block / fs;
    const double up = 4.0 * block / fs;
    p.density = 0.0f;
    double density = 1.0;
    for (int b = 0; b < 10; ++b) {
        r.run(p, block, silence);
        density -= down;
        ASSERT_NEAR(r.reverb.activeLineCount(), 2.0 + 2.0 * density, 1e-4) << b;
    }
    p.density = 1.0f;
    for (int b = 0; b < 6; ++b) {
        r.run(p, block, silence);
        density = std::min(1.0, density + up);
        ASSERT_NEAR(r.reverb.activeLineCount(), 2.0 + 2.0 * density, 1e-4) << b;
    }
    EXPECT_FLOAT_EQ(r.reverb.activeLineCount(), 4.0f);
}

// The late lines' output taps: |feedback|^tapExponent, halved from the fifth
// line on.
TEST(EAXReverb, TapGainsHalveFromTheFifthLine) {
    Runner r(kIdentity, true, 48000.0f);
    EAXReverbParameters p;
    p.decayTime = 0.5f;
    r.run(p, 256, [](std::size_t, int) { return 0.0f; });
    ASSERT_EQ(r.reverb.lineCount(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        const EAXReverb::LateLine& line = r.reverb.lateLine(i);
        const double want = std::pow(std::fabs(double{line.feedback}), double{line.tapExponent}) *
                            (i < 4 ? 1.0 : 0.5);
        EXPECT_NEAR(line.tapGain, want, 1e-6 * want) << i;
    }
}

// In high quality the late W gain grows with the length of the late pan,
// from 0.6 g at no pan to g at full pan; low quality keeps g. The late
// signals themselves do not depend on the pan, so the W outputs scale.
TEST(EAXReverb, HighQualityLateWFollowsThePanLength) {
    for (bool high : {true, false}) {
        SCOPED_TRACE(high);
        double energy[2] = {0.0, 0.0};
        for (int panned = 0; panned < 2; ++panned) {
            Runner r(kIdentity, high, 48000.0f);
            EAXReverbParameters p = lateOnly(0.011f);
            p.lateReverbPan[0] = panned ? 1.0f : 0.0f;
            r.run(p, 8192, impulseIn(0));
            for (float v : r.result[0]) {
                energy[panned] += double{v} * v;
            }
        }
        ASSERT_GT(energy[0], 0.0);
        EXPECT_NEAR(std::sqrt(energy[1] / energy[0]), high ? 1.0 / 0.6 : 1.0, 1e-3);
    }
}

// A low-frequency decay ratio above 1 makes the lows ring longer: the late
// low-band energy grows against a ratio of 1; below 1 it shrinks.
TEST(EAXReverb, LowFrequencyDecayRatioLengthensOrShortensTheLows) {
    auto lateLowEnergy = [](float ratio) {
        Runner r(kIdentity, false, 48000.0f);
        EAXReverbParameters p = lateOnly(0.011f);
        p.decayTime = 0.5f;
        p.decayLFRatio = ratio;
        r.run(p, 48000, impulseIn(0));
        // One-pole low-pass at about 80 Hz, then the energy of 0.3-0.6 s.
        const double a = std::exp(-2.0 * 3.141592653589793 * 80.0 / 48000.0);
        double lp = 0.0;
        double energy = 0.0;
        for (std::size_t n = 0; n < r.result[0].size(); ++n) {
            lp = (1.0 - a) * r.result[0][n] + a * lp;
            if (n >= 14400 && n < 28800) {
                energy += lp * lp;
            }
        }
        return energy;
    };
    const double plain = lateLowEnergy(1.0f);
    ASSERT_GT(plain, 0.0);
    EXPECT_GT(lateLowEnergy(2.0f), 4.0 * plain);
    EXPECT_LT(lateLowEnergy(0.5f), 0.25 * plain);
}

// When the early delay changes, the first 2 ms cross-fade linearly from the
// old taps to the new ones, reaching the new taps' full share on the last
// faded frame. A rising input makes old and new taps differ by a constant.
TEST(EAXReverb, EarlyDelayCrossFadeIsLinearOverTwoMilliseconds) {
    const float fs = 48000.0f;
    EAXReverbParameters p;
    p.lateReverbGain = 0.0f;
    p.gain = 1.0f;
    p.gainHF = 1.0f;
    p.reflectionsGain = 2.0f;   // h = 1
    p.reflectionsDelay = 0.0f;  // e = 1, l = 0: taps 1, 2, 3
    p.lateReverbDelay = 0.0f;
    Runner r(kIdentity, false, fs, 256);
    auto rising = [](std::size_t frame, int c) {
        return c == 0 ? static_cast<float>(frame) * 0.01f : 0.0f;
    };
    r.run(p, 512, rising);
    p.reflectionsDelay = 0.001f;  // e = 49: taps 49, 50, 51
    r.run(p, 256, rising);
    const std::size_t fade = 96;  // 0.002 fs
    auto taps = [](std::size_t n, double e) {
        const double x = 0.01 * static_cast<double>(n);
        return (x - 0.01 * e) + (x - 0.01 * (e + 1)) + 0.5 * (x - 0.01 * (e + 2));
    };
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t n = 512 + i;
        const double share = i < fade ? static_cast<double>(i + 1) / fade : 1.0;
        const double expected = taps(n, 1) + share * (taps(n, 49) - taps(n, 1));
        ASSERT_NEAR(r.result[0][n], expected, 1e-3) << "frame " << i << " of the fade";
    }
}

// The late tail's four channels arrive from the tetrahedron corners pulled
// towards the centre by f = 0.7 + 0.3 x density: on a long noise input the
// directional energy over the W energy is 3 f^2 (the channels carry nearly
// uncorrelated signals of equal level).
TEST(EAXReverb, LateDirectionsShrinkWithDensity) {
    const float fs = 48000.0f;
    struct Case {
        float density;
        double ratio;
    };
    const Case cases[] = {{0.0f, 3.0 * 0.7 * 0.7}, {0.5f, 3.0 * 0.85 * 0.85}, {1.0f, 3.0}};
    for (const Case& c : cases) {
        EAXReverbParameters p = lateOnly(0.011f);
        p.density = c.density;
        p.gainHF = 1.0f;
        Runner r(kIdentity, false, fs);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        r.run(p, 2 * 48000 / 256 * 256,
              [&](std::size_t, int ch) { return ch == 0 ? noise(rng) : 0.0f; });
        double w2 = 0.0;
        double d2 = 0.0;
        for (std::size_t i = 24000; i < r.result[0].size(); ++i) {
            w2 += double(r.result[0][i]) * r.result[0][i];
            for (int k = 1; k < 4; ++k) {
                d2 += double(r.result[k][i]) * r.result[k][i];
            }
        }
        ASSERT_GT(w2, 0.0);
        EXPECT_NEAR(d2 / w2, c.ratio, 0.15 * c.ratio) << "density " << c.density;
    }
}
