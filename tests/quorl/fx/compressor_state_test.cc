#include "quorl/fx/compressor_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorl/fx/compressor_parameters.h"
#include "quorl/fx/effect_runner.h"

namespace {

using quorl::fx::CompressorParameters;
using quorl::fx::CompressorState;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

TEST(CompressorState, OffPassesInputTimesSlotGainAndKeepsTracking) {
    CompressorParameters p;
    p.onOff = false;
    CompressorState state(fs);
    const Signal x = sine(500.0, 0.7, fs, 9600);
    RunOptions options;
    options.slotGain = 0.3f;
    const Signals out = runEffect(state, p, {x}, 1, options);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_FLOAT_EQ(out[0][n], 0.3f * x[n]) << n;
    EXPECT_GT(state.getEnvelope(), 0.01f);  // the mean square of the tone, building up
}

TEST(CompressorState, OnCompressesThreeToOne) {
    // Settled on a steady tone, the output level follows the cube root of
    // the input level: twice the input gives 2^(1/3) times the output.
    CompressorParameters p;
    double level[2];
    int i = 0;
    for (double amplitude : {0.2, 0.4}) {
        CompressorState state(fs);
        const Signals out = runEffect(state, p, {sine(1000.0, amplitude, fs, 3 * 48000)}, 1);
        level[i++] = toneAmplitude(out[0], 1000.0, fs, 2 * 48000, 3 * 48000);
    }
    EXPECT_NEAR(level[1] / level[0], std::cbrt(2.0), 0.02);
    // Absolute level: 0.5 * A * (A^2 / 2)^-1/3 for the mean square A^2 / 2.
    const double a = 0.2;
    EXPECT_NEAR(level[0], 0.5 * a * std::pow(a * a / 2.0, -0.3333), 0.05 * level[0]);
}

TEST(CompressorState, EnvelopeFallsToOnePercentInASecond) {
    CompressorParameters p;
    CompressorState state(fs);
    runEffect(state, p, {Signal(48000 * 2, 1.0f)}, 1);
    const float settled = state.getEnvelope();
    EXPECT_NEAR(settled, 1.0f, 1e-3f);
    runEffect(state, p, {Signal(48000, 0.0f)}, 1);
    EXPECT_NEAR(state.getEnvelope(), 0.01f * settled, 1e-4f);
}

}  // namespace
