#include "quorl/fx/equalizer_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quorl/fx/effect_runner.h"
#include "quorl/fx/equalizer_parameters.h"
#include "vell3core/config/quorl_config.h"

namespace {

using quorl::fx::EqualizerParameters;
using quorl::fx::EqualizerState_v2;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

// One different signal per channel of an order's field.
Signals fieldSignals(int order, std::size_t length) {
    Signals s;
    for (int c = 0; c < (order + 1) * (order + 1); ++c)
        s.push_back(sine(100.0 + 731.0 * c, 0.5, fs, length));
    return s;
}

TEST(EqualizerState, UnityGainsPassEveryChannelTimesTheSlotGain) {
    for (int order : {1, 3, 5}) {
        SCOPED_TRACE(order);
        vell3::QuorlConfig settings;
        settings.Order = order;
        auto context = creationContext(fs);
        context.settings = &settings;
        EqualizerParameters p;
        auto state = p.createState(context);
        EXPECT_EQ(state->inputFormat, quorl::effect_input::fullOrder);
        EXPECT_EQ(state->outputKind, quorl::effect_output::soundField);
        const std::uint32_t channels = static_cast<std::uint32_t>((order + 1) * (order + 1));
        const Signals in = fieldSignals(order, 48000);
        RunOptions options;
        options.slotGain = 0.75f;
        options.outputPreset = -1.0f;
        const Signals out = runEffect(*state, p, in, channels, options);
        // Poles and zeros cancel up to single-precision rounding, which the
        // shelves' poles near z = 1 amplify: the difference stays below
        // -80 dB of the signal.
        double worst = 0.0;
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::size_t n = 0; n < in[c].size(); ++n)
                worst =
                    std::max(worst, std::fabs(static_cast<double>(out[c][n]) - 0.75 * in[c][n]));
        EXPECT_LT(worst, 0.375 * 1e-4);
    }
}

struct BandCase {
    const char* band;
    double hz;  // 0: DC; fs / 2: alternating samples
    float EqualizerParameters::*gain;
    float value;
};

TEST(EqualizerState, EachBandHasItsGainWhereItActs) {
    // DC meets the low shelf's full gain and the Nyquist frequency the high
    // shelf's; the peaks reach their gain at their centre. Every other band
    // is 1 there (the peaks are exactly 1 at DC and Nyquist; the far shelves
    // nearly so at the peak centres).
    const BandCase cases[] = {
        {"low boost", 0.0, &EqualizerParameters::lowGain, 4.0f},
        {"low cut", 0.0, &EqualizerParameters::lowGain, 0.25f},
        {"high boost", fs / 2, &EqualizerParameters::highGain, 4.0f},
        {"high cut", fs / 2, &EqualizerParameters::highGain, 0.25f},
        {"mid1 boost", 500.0, &EqualizerParameters::mid1Gain, 3.0f},
        {"mid1 cut", 500.0, &EqualizerParameters::mid1Gain, 0.2f},
        {"mid2 boost", 3000.0, &EqualizerParameters::mid2Gain, 7.943f},
        {"mid2 cut", 3000.0, &EqualizerParameters::mid2Gain, 0.126f},
    };
    vell3::QuorlConfig settings;
    settings.Order = 1;
    auto context = creationContext(fs);
    context.settings = &settings;
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.band);
        EqualizerParameters p;
        p.*(c.gain) = c.value;
        p.mid1Width = 0.3f;  // narrow peaks, so that they stay off the other bands
        p.mid2Width = 0.3f;
        auto state = p.createState(context);
        const std::size_t length = 48000;
        Signal x(length);
        for (std::size_t n = 0; n < length; ++n) {
            if (c.hz == 0.0)
                x[n] = 0.5f;
            else if (c.hz == fs / 2)
                x[n] = (n % 2) ? -0.5f : 0.5f;
            else
                x[n] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * c.hz * n / fs));
        }
        const Signals out = runEffect(*state, p, {x, x, x, x}, 4);
        double measured;
        if (c.hz == 0.0 || c.hz == fs / 2)
            measured = std::fabs(out[0][length - 1]) / 0.5;
        else
            measured = toneAmplitude(out[0], c.hz, fs, length / 2, length) / 0.5;
        EXPECT_NEAR(measured, c.value, 0.03 * c.value);
        // Every channel gets the same curve.
        for (int ch = 1; ch < 4; ++ch)
            ASSERT_EQ(out[ch][length - 1], out[0][length - 1]);
    }
}

TEST(EqualizerState, PeakCentresAboveTheLimitAreDesignedAtIt) {
    EqualizerState_v2 state(8000.0, 1);
    EqualizerParameters p;
    EqualizerState_v2::Cascade::Section high[3];
    EqualizerState_v2::Cascade::Section limit[3];
    p.mid2Gain = 2.0f;
    p.mid2Center = 8000.0f;
    state.design(p, high);
    p.mid2Center = 3920.0f;  // 0.49 * 8000
    state.design(p, limit);
    EXPECT_EQ(high[2].a1, limit[2].a1);
    EXPECT_EQ(high[2].a2, limit[2].a2);
    EXPECT_EQ(high[2].b0, limit[2].b0);
    EXPECT_EQ(high[2].b2, limit[2].b2);
    // A mid1 centre of 3000 Hz is below the limit and used as it is: the
    // designed peak's pole angle is 2 pi 3000 / 8000.
    EqualizerParameters q;
    q.mid1Center = 3000.0f;
    q.mid1Gain = 2.0f;
    EqualizerState_v2::Cascade::Section s[3];
    state.design(q, s);
    const double k = -s[1].a2;
    const double cosine = -s[1].a1 / (1.0 - k);
    EXPECT_NEAR(cosine, std::cos(2.0 * 3.141592653589793 * 3000.0 / 8000.0), 1e-5);
}

// Each peak is designed from its own gain, centre and width, with the
// bandwidth term taken against max(G, 1) so that cuts mirror boosts.
TEST(EqualizerState, PeaksAreDesignedFromTheirOwnGainCentreAndWidth) {
    EqualizerState_v2 state(fs, 1);
    struct Case {
        float mid1Gain, mid2Gain;
    };
    const Case cases[] = {{4.0f, 0.25f}, {0.25f, 4.0f}, {1.0f, 7.943f}, {0.126f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid1Gain);
        EqualizerParameters p;
        p.mid1Gain = c.mid1Gain;
        p.mid1Center = 500.0f;
        p.mid1Width = 0.3f;
        p.mid2Gain = c.mid2Gain;
        p.mid2Center = 3000.0f;
        p.mid2Width = 0.7f;
        EqualizerState_v2::Cascade::Section s[3];
        state.design(p, s);
        const double peaks[2][3] = {{c.mid1Gain, 500.0, 0.3}, {c.mid2Gain, 3000.0, 0.7}};
        for (int b = 0; b < 2; ++b) {
            const double g = peaks[b][0];
            const double w0 = 2.0 * 3.141592653589793 * peaks[b][1] / fs;
            const double t = std::tan(std::min(peaks[b][2] * w0, 1.5079645));
            const double k = (t - std::max(g, 1.0)) / (t + std::max(g, 1.0));
            const double a1 = -(1.0 - k) * std::cos(w0);
            const EqualizerState_v2::Cascade::Section& x = s[b + 1];
            EXPECT_NEAR(x.a1, a1, 1e-5) << b;
            EXPECT_NEAR(x.a2, -k, 1e-5) << b;
            EXPECT_NEAR(x.b0, 1.0 + (1.0 + k) * (g - 1.0) / 2.0, 1e-5) << b;
            EXPECT_NEAR(x.b1, a1, 1e-5) << b;
            EXPECT_NEAR(x.b2, -k - (1.0 + k) * (g - 1.0) / 2.0, 1e-5) << b;
        }
    }
}

// The first section is the product of the two first-order shelves; a boost
// moves its shelf's turning point by the gain (down for the low shelf, up
// for the high one) so that a cut mirrors a boost.
TEST(EqualizerState, ShelvesAreDesignedFromTheirGainsAndCutoffs) {
    EqualizerState_v2 state(fs, 1);
    struct Case {
        float lowGain, lowCutoff, highGain, highCutoff;
    };
    const Case cases[] = {{4.0f, 200.0f, 1.0f, 6000.0f},
                          {0.25f, 800.0f, 3.0f, 4000.0f},
                          {1.0f, 50.0f, 0.126f, 16000.0f},
                          {7.943f, 400.0f, 7.943f, 12000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowGain);
        SCOPED_TRACE(c.highGain);
        EqualizerParameters p;
        p.lowGain = c.lowGain;
        p.lowCutoff = c.lowCutoff;
        p.highGain = c.highGain;
        p.highCutoff = c.highCutoff;
        EqualizerState_v2::Cascade::Section s[3];
        state.design(p, s);
        const double pi = 3.141592653589793;
        const double gl = c.lowGain;
        const double tl = 2.0 * std::tan(std::min(pi * c.lowCutoff / fs, 1.5704823));
        const double al = gl > 1.0 ? (tl - gl) / (tl + gl) : (tl - 1.0) / (tl + 1.0);
        const double hl = (gl - 1.0) * (al + 1.0) / 2.0;
        const double gh = c.highGain;
        double th = std::tan(std::min(pi * c.highCutoff / fs, 1.5704823)) / 2.0;
        if (gh > 1.0)
            th *= gh;
        const double ah = (th - 1.0) / (th + 1.0);
        const double hh = (gh - 1.0) * (1.0 - ah) / 2.0;
        EXPECT_NEAR(s[0].a1, al + ah, 1e-5);
        EXPECT_NEAR(s[0].a2, al * ah, 1e-5);
        EXPECT_NEAR(s[0].b0, (1.0 + hl) * (1.0 + hh), 1e-4 * (1.0 + hl) * (1.0 + hh));
        EXPECT_NEAR(s[0].b1, (1.0 + hl) * (ah - hh) + (al + hl) * (1.0 + hh),
                    1e-4 * (1.0 + hl) * (1.0 + hh));
        EXPECT_NEAR(s[0].b2, (al + hl) * (ah - hh), 1e-4 * (1.0 + hl) * (1.0 + hh));
    }
}

TEST(EqualizerState, RejectsOrdersOutsideOneToFive) {
    EXPECT_THROW(EqualizerState_v2(fs, 0), slib::IntegrityFailureException);
    EXPECT_THROW(EqualizerState_v2(fs, 6), slib::IntegrityFailureException);
    EXPECT_EQ(EqualizerState_v2(fs, 5).getChannelCount(), 36);
}

}  // namespace
