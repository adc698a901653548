#include "quorl/fx/distortion_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "quorl/fx/distortion_parameters.h"
#include "quorl/fx/effect_runner.h"

namespace {

using quorl::fx::DistortionParameters;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

// The clipper is symmetric: a signal and its negative, driven hard into both
// limits, give outputs that are each other's negatives.
TEST(DistortionState, ClippingIsSymmetric) {
    DistortionParameters p;
    p.edge = 1.0f;
    const Signal up = sine(700.0, 0.8, fs, 4800);
    Signal down(up.size());
    for (std::size_t n = 0; n < up.size(); ++n)
        down[n] = -up[n];
    auto a = p.createState(creationContext(fs));
    auto b = p.createState(creationContext(fs));
    const Signals outUp = runEffect(*a, p, {up}, 1);
    const Signals outDown = runEffect(*b, p, {down}, 1);
    double peak = 0.0;
    for (std::size_t n = 0; n < up.size(); ++n) {
        ASSERT_NEAR(outDown[0][n], -outUp[0][n], 1e-6) << n;
        peak = std::max(peak, std::fabs(double{outUp[0][n]}));
    }
    EXPECT_GT(peak, 0.01);
}

TEST(DistortionState, EdgeZeroAddsSilence) {
    DistortionParameters p;
    p.edge = 0.0f;
    auto state = p.createState(creationContext(fs));
    RunOptions options;
    options.outputPreset = 0.25f;  // adds, never overwrites
    const Signals out = runEffect(*state, p, {sine(440.0, 0.9, fs, 4800)}, 1, options);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

// |H| at `hz` of the low-pass (1 - b) / (1 - b z^-1) followed by the
// resonator b0 / (1 - a1 z^-1 + r z^-2), from the design rules for the
// given parameters, evaluated in double precision.
double chainAmplitude(const DistortionParameters& p, double hz) {
    const double w = 2.0 * 3.141592653589793 / fs;
    const std::complex<double> z1 = std::polar(1.0, -w * hz);
    const double c = 2.0 - std::cos(w * p.lowpassCutoff);
    const double b = c - std::sqrt(c * c - 1.0);
    const double r = std::exp(-w * p.eqBandwidth);
    const double a1 = std::cos(w * p.eqCenter) * 4.0 * r / (1.0 + r);
    const double b0 = std::sqrt(((1.0 + r) * (1.0 + r) - a1 * a1) * (1.0 - r) / (1.0 + r));
    return std::abs((1.0 - b) / (1.0 - b * z1) * b0 / (1.0 - a1 * z1 + r * z1 * z1));
}

TEST(DistortionState, UnclippedTonesFollowTheLowPassAndResonator) {
    // Drive 200 * 0.01 = 2 on an amplitude of 0.1: no clipping, so the chain
    // is linear with gain * slot gain * 2.
    DistortionParameters p;
    p.edge = 0.01f;
    p.gain = 0.5f;
    p.lowpassCutoff = 8000.0f;
    p.eqCenter = 1000.0f;
    p.eqBandwidth = 300.0f;
    RunOptions options;
    options.slotGain = 0.5f;
    double atCentre = 0.0;
    for (double hz : {1000.0, 700.0, 1500.0, 4000.0}) {
        SCOPED_TRACE(hz);
        auto state = p.createState(creationContext(fs));
        const Signals out = runEffect(*state, p, {sine(hz, 0.1, fs, 48000)}, 1, options);
        const double measured = toneAmplitude(out[0], hz, fs, 24000, 48000);
        const double expected = 0.5 * 0.5 * 2.0 * 0.1 * chainAmplitude(p, hz);
        EXPECT_NEAR(measured, expected, expected * 0.01);
        if (hz == 1000.0)
            atCentre = measured;
        else
            EXPECT_LT(measured, atCentre);  // the resonator peaks at its centre
    }
}

TEST(DistortionState, CutoffAboveNyquistLeavesTheLowPassOpen) {
    // At 16000 Hz a cutoff of 24000 Hz is designed at 8000 Hz, not aliased
    // to DC (which would close the low-pass and silence the effect).
    DistortionParameters p;
    p.edge = 0.01f;
    p.lowpassCutoff = 24000.0f;
    p.eqCenter = 1000.0f;
    auto state = p.createState(creationContext(16000.0));
    const Signals out = runEffect(*state, p, {sine(1000.0, 0.1, 16000.0, 16000)}, 1);
    EXPECT_GT(toneAmplitude(out[0], 1000.0, 16000.0, 8000, 16000), 0.001);
}

TEST(DistortionState, EdgeOneClipsEverythingAboveFiveThousandths) {
    // After the low-pass has settled on DC, 0.006 and 0.6 both clip to 1 and
    // give the same output; 0.004 does not clip.
    DistortionParameters p;
    p.edge = 1.0f;
    p.gain = 1.0f;
    Signals results;
    for (float level : {0.006f, 0.6f, 0.004f}) {
        auto state = p.createState(creationContext(fs));
        results.push_back(runEffect(*state, p, {Signal(24000, level)}, 1)[0]);
    }
    for (std::size_t n = 12000; n < 24000; ++n)
        ASSERT_NEAR(results[0][n], results[1][n], 1e-6f) << n;
    EXPECT_GT(std::fabs(results[0][100] - results[2][100]) + 1e-9f, 0.0f);
    double clipped = 0.0;
    double unclipped = 0.0;
    for (std::size_t n = 0; n < 2000; ++n) {
        clipped += std::fabs(results[0][n]);
        unclipped += std::fabs(results[2][n]);
    }
    EXPECT_NEAR(unclipped / clipped, 0.8, 0.02);  // 200 * 0.004 = 0.8 of full drive
}

}  // namespace
