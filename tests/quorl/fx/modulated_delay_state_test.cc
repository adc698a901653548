#include "quorl/fx/modulated_delay_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorl/fx/effect_runner.h"
#include "quorl/fx/modulated_delay_parameters.h"

namespace {

using quorl::fx::ChorusParameters;
using quorl::fx::FlangerParameters;
using quorl::fx::ModulatedDelayParameters;
using quorl::fx::ModulatedDelayState;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;
constexpr double pi = 3.141592653589793;

TEST(ModulatedDelayState, TriangleStaysWithinOneForEveryPhaseOffset) {
    // A phase of 180 degrees, as stored, and the ends of the range.
    for (float offsetDegrees : {180.0f, -180.0f, 90.0f, 0.0f}) {
        const float offset = offsetDegrees * 0.017453292f;
        float lowest = 2.0f;
        float highest = -2.0f;
        for (int k = 0; k <= 10000; ++k) {
            const float phi = static_cast<float>(2.0 * pi * k / 10000.0);
            for (float v : {ModulatedDelayState::triangleWave(phi),
                            ModulatedDelayState::triangleWave(phi + offset)}) {
                ASSERT_GE(v, -1.0f) << phi;
                ASSERT_LE(v, 1.0f) << phi;
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
        EXPECT_NEAR(lowest, -1.0f, 1e-3f);
        EXPECT_NEAR(highest, 1.0f, 1e-3f);
    }
    // The triangle's corners.
    EXPECT_NEAR(ModulatedDelayState::triangleWave(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(ModulatedDelayState::triangleWave(static_cast<float>(pi / 2)), 1.0f, 1e-6f);
    EXPECT_NEAR(ModulatedDelayState::triangleWave(static_cast<float>(pi)), 0.0f, 1e-6f);
    EXPECT_NEAR(ModulatedDelayState::triangleWave(static_cast<float>(3 * pi / 2)), -1.0f, 1e-6f);
    EXPECT_NEAR(ModulatedDelayState::triangleWave(static_cast<float>(pi / 4)), 0.5f, 1e-6f);
}

TEST(ModulatedDelayState, WithoutDepthBothTapsAreThePlainDelay) {
    ChorusParameters p;
    p.depth = 0.0f;
    p.feedback = 0.0f;
    p.delay = 0.01f;  // 480 samples; read 481 frames after the write
    auto state = p.createState(creationContext(fs));
    Signal impulse(1200, 0.0f);
    impulse[3] = 1.0f;
    RunOptions options;
    options.slotGain = 0.5f;
    const Signals out = runEffect(*state, p, {impulse}, 2, options);
    for (std::size_t n = 0; n < impulse.size(); ++n) {
        const float expected = n == 3 + 481 ? 0.5f : 0.0f;
        ASSERT_NEAR(out[0][n], expected, 1e-6f) << n;
        ASSERT_NEAR(out[1][n], expected, 1e-6f) << n;
    }
}

TEST(ModulatedDelayState, SweptOutputStaysBoundedAndFeedbackSettles) {
    // Full depth, fast sweep, triangle with the right tap half a turn
    // ahead: a unit DC input gives a bounded output that settles to
    // 1 / (1 - 2 * 0.4999 * fb) per tap.
    for (bool sinusoid : {false, true}) {
        SCOPED_TRACE(sinusoid);
        ChorusParameters p;
        p.depth = 1.0f;
        p.feedback = 0.5f;
        p.rate = 10.0f;
        p.phase = 180.0f * 0.017453292f;
        p.waveform =
            sinusoid ? ModulatedDelayParameters::sinusoid : ModulatedDelayParameters::triangle;
        auto state = p.createState(creationContext(fs));
        const Signals out = runEffect(*state, p, {Signal(48000, 1.0f)}, 2);
        const double settled = 1.0 / (1.0 - 2.0 * 0.4999 * 0.5);
        for (std::size_t n = 0; n < 48000; ++n) {
            ASSERT_TRUE(std::isfinite(out[0][n]));
            ASSERT_LE(std::fabs(out[0][n]), settled * 1.0001) << n;
        }
        EXPECT_NEAR(out[0][47999], settled, settled * 1e-3);
        EXPECT_NEAR(out[1][47999], settled, settled * 1e-3);
    }
}

TEST(ModulatedDelayState, FlangerSweepsTheDelayBetweenZeroAndTwiceTheCentre) {
    // A sinusoidal flanger at 1 Hz with depth 1 sweeps its taps between 0
    // and 2 * delay: a delayed impulse train shows the tap's delay directly.
    FlangerParameters p;
    p.depth = 1.0f;
    p.feedback = 0.0f;
    p.rate = 1.0f;
    p.delay = 0.004f;  // D = 192 samples
    p.phase = 0.0f;
    p.waveform = ModulatedDelayParameters::sinusoid;
    auto state = p.createState(creationContext(fs));
    const Signals out = runEffect(*state, p, {Signal(48000, 0.0f)}, 2);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
    // A ramp input x[n] = n makes the tap read x[n - delay - 1], so
    // n - out - 1 is the tap's delay, which follows D * (sin(phi) + 1).
    auto ramp = p.createState(creationContext(fs));
    Signal x(48000);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(n) / 1024.0f;
    const Signals r = runEffect(*ramp, p, {x}, 2);
    double shortest = 1e9;
    double longest = -1e9;
    for (std::size_t n = 1000; n < 48000; ++n) {
        const double measured = static_cast<double>(n) - r[0][n] * 1024.0 - 1.0;
        shortest = std::min(shortest, measured);
        longest = std::max(longest, measured);
        // The LFO phase is accumulated in single precision and drifts
        // slowly: follow the exact sweep closely over the first quarter.
        if (n < 12000) {
            const double phi = 2.0 * pi * static_cast<double>(n) / fs;
            EXPECT_NEAR(measured, 192.0 * (std::sin(phi) + 1.0), 0.25) << n;
        }
    }
    EXPECT_NEAR(shortest, 0.0, 0.1);
    EXPECT_NEAR(longest, 384.0, 0.1);
}

// Each tap's delay follows D (u L + 1) on the left and D (u R + 1) on the
// right, with R the waveform `phase` ahead of L, for both effects and both
// waveforms. A ramp input shows a tap's delay directly.
TEST(ModulatedDelayState, RightTapRunsThePhaseAheadOfTheLeft) {
    auto triangle = [](double psi) {
        psi = std::fmod(psi + 4.0 * pi, 2.0 * pi);
        const double t = psi * 0.63661975;
        return t < 1.0 ? t : (t < 3.0 ? 2.0 - t : t - 4.0);
    };
    struct Case {
        bool flanger;
        bool sinusoid;
        float phaseDegrees;
    };
    const Case cases[] = {{false, true, 90.0f},  {false, false, 90.0f}, {true, true, -90.0f},
                          {true, false, -90.0f}, {false, true, 180.0f}, {true, false, 45.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flanger);
        SCOPED_TRACE(k.sinusoid);
        SCOPED_TRACE(k.phaseDegrees);
        ChorusParameters chorus;
        FlangerParameters flanger;
        ModulatedDelayParameters& p = k.flanger ? static_cast<ModulatedDelayParameters&>(flanger)
                                                : static_cast<ModulatedDelayParameters&>(chorus);
        p.depth = 0.5f;
        p.feedback = 0.0f;
        p.rate = 2.0f;
        p.delay = k.flanger ? 0.004f : 0.012f;
        p.phase = k.phaseDegrees * 0.017453292f;
        p.waveform =
            k.sinusoid ? ModulatedDelayParameters::sinusoid : ModulatedDelayParameters::triangle;
        auto state = p.createState(creationContext(fs));
        Signal x(12000);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = static_cast<float>(n) / 1024.0f;
        const Signals r = runEffect(*state, p, {x}, 2);
        const double d = p.delay * fs;
        const double offset = k.phaseDegrees * 0.017453292;
        for (std::size_t n = 1400; n < x.size(); n += 7) {
            const double phi = 2.0 * pi * 2.0 * static_cast<double>(n) / fs;
            const double left = k.sinusoid ? std::sin(phi) : triangle(phi);
            const double right = k.sinusoid ? std::sin(phi + offset) : triangle(phi + offset);
            ASSERT_NEAR(static_cast<double>(n) - r[0][n] * 1024.0 - 1.0, d * (0.5 * left + 1.0),
                        0.25)
                << n;
            ASSERT_NEAR(static_cast<double>(n) - r[1][n] * 1024.0 - 1.0, d * (0.5 * right + 1.0),
                        0.25)
                << n;
        }
    }
}

}  // namespace
