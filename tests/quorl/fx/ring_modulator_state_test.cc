#include "quorl/fx/ring_modulator_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorl/fx/effect_runner.h"
#include "quorl/fx/ring_modulator_parameters.h"

namespace {

using quorl::fx::RingModulatorParameters;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

TEST(RingModulatorState, CutoffZeroStillRemovesDc) {
    RingModulatorParameters p;
    p.highpassCutoff = 0.0f;
    p.frequency = 0.0f;
    p.waveform = RingModulatorParameters::square;  // w = +1: the high-passed input itself
    auto state = p.createState(creationContext(fs));
    const Signals out = runEffect(*state, p, {Signal(5 * 48000, 1.0f)}, 1);
    EXPECT_NEAR(out[0][0], 1.0f, 1e-3f);  // the step passes at first
    // The 1 Hz pole has a time constant of about 7600 samples; in single
    // precision the low-pass settles within about 2.5e-4 of the DC level
    // (below -70 dB), a unit step would stay at 1 if the filter were closed.
    EXPECT_LT(std::fabs(out[0].back()), 1e-3f);
}

TEST(RingModulatorState, SinusoidMovesAToneToSumAndDifference) {
    RingModulatorParameters p;
    p.highpassCutoff = 0.0f;
    p.frequency = 300.0f;
    auto state = p.createState(creationContext(fs));
    RunOptions options;
    options.slotGain = 0.5f;
    const Signals out = runEffect(*state, p, {sine(2000.0, 1.0, fs, 48000)}, 1, options);
    // sin a * sin b = (cos(a - b) - cos(a + b)) / 2.
    EXPECT_NEAR(toneAmplitude(out[0], 1700.0, fs, 4800, 48000), 0.25, 0.005);
    EXPECT_NEAR(toneAmplitude(out[0], 2300.0, fs, 4800, 48000), 0.25, 0.005);
    EXPECT_LT(toneAmplitude(out[0], 2000.0, fs, 4800, 48000), 0.005);
}

TEST(RingModulatorState, SawtoothAndSquareShapes) {
    // A DC input high-passed at the largest cutoff is gone at once, so use
    // an alternating input instead, which the high-pass keeps: the output's
    // envelope is then the waveform itself.
    for (std::int32_t waveform :
         {RingModulatorParameters::sawtooth, RingModulatorParameters::square}) {
        SCOPED_TRACE(waveform);
        RingModulatorParameters p;
        p.highpassCutoff = 0.0f;
        p.frequency = 100.0f;  // one period is 480 frames
        p.waveform = waveform;
        auto state = p.createState(creationContext(fs));
        Signal x(48000);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = (n % 2) ? -1.0f : 1.0f;
        const Signals out = runEffect(*state, p, {x}, 1);
        for (std::size_t n = 24000; n < 24480; n += 20) {
            const double phi = 2.0 * 3.141592653589793 * 100.0 * static_cast<double>(n) / fs;
            const double wrapped = std::fmod(phi, 2.0 * 3.141592653589793);
            const double pi = 3.141592653589793;
            double w;
            if (waveform == RingModulatorParameters::square)
                w = wrapped <= pi ? 1.0 : -1.0;
            else
                w = wrapped <= pi ? wrapped / pi : wrapped / pi - 2.0;
            const double magnitude = std::fabs(out[0][n]);
            // The high-pass keeps the alternating input at unit level.
            EXPECT_NEAR(magnitude, std::fabs(w), 0.01) << n;
        }
    }
}

}  // namespace
