#include "quorl/fx/echo_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "quorl/fx/echo_parameters.h"
#include "quorl/fx/effect_runner.h"

namespace {

using quorl::fx::EchoParameters;
using quorl::fx::EchoState;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

// |c0 / (1 - c1 e^-jw)| at `hz`.
double lowpassAmplitude(float c0, float c1, double hz) {
    const double w = 2.0 * 3.141592653589793 * hz / fs;
    return std::abs(std::complex<double>(c0) /
                    (1.0 - std::complex<double>(c1) * std::polar(1.0, -w)));
}

TEST(EchoState, DampingFilterHasTheRequestedAmplitudeAt5000Hz) {
    for (double damping : {0.0, 0.5, 0.99}) {
        SCOPED_TRACE(damping);
        float c0 = 0;
        float c1 = 0;
        EchoState::designDamping(0.995 - damping, fs, &c0, &c1);
        EXPECT_NEAR(lowpassAmplitude(c0, c1, 5000.0), 0.995 - damping, 1e-5);
        EXPECT_NEAR(lowpassAmplitude(c0, c1, 0.0), 1.0, 1e-5);  // unity at DC
    }
}

struct SpreadCase {
    float spread;
    double leftTap1, leftTap2, rightTap1, rightTap2;  // weights (1 +- s)
};

TEST(EchoState, SpreadPlacesTheTaps) {
    const SpreadCase cases[] = {
        {-1.0f, 0.0, 2.0, 2.0, 0.0},  // second tap left only, first right only
        {1.0f, 2.0, 0.0, 0.0, 2.0},
        {0.0f, 1.0, 1.0, 1.0, 1.0},
        {0.5f, 1.5, 0.5, 0.5, 1.5},
    };
    // Blocks of 256 take the four-frame path; blocks of 3 the frame-by-frame
    // one, which gliding taps and block tails use.
    for (const std::int32_t block : {256, 3})
        for (const SpreadCase& c : cases) {
            SCOPED_TRACE(c.spread);
            SCOPED_TRACE(block);
            EchoParameters p;
            p.delay = 0.01f;    // 480 samples
            p.lrDelay = 0.02f;  // 960 more
            p.feedback = 0.0f;
            p.damping = 0.0f;
            p.spread = c.spread;
            auto state = p.createState(creationContext(fs));
            Signal impulse(2000, 0.0f);
            impulse[0] = 1.0f;
            const float gain = 0.8f;
            RunOptions options;
            options.slotGain = gain;
            options.blockLength = block;
            const Signals out = runEffect(*state, p, {impulse}, 2, options);
            float c0 = 0;
            float c1 = 0;
            EchoState::designDamping(0.995, fs, &c0, &c1);
            const double t = 0.3535 * gain * c0;  // the impulse, low-passed, as first read
            // A tap read i + 1 frames after the write.
            const std::size_t tap1 = 481;
            const std::size_t tap2 = 481 + 960;
            EXPECT_NEAR(out[0][tap1], t * c.leftTap1, 1e-6);
            EXPECT_NEAR(out[0][tap2], t * c.leftTap2, 1e-6);
            EXPECT_NEAR(out[1][tap1], t * c.rightTap1, 1e-6);
            EXPECT_NEAR(out[1][tap2], t * c.rightTap2, 1e-6);
            // Silence before the first tap.
            for (std::size_t n = 0; n < tap1; ++n) {
                ASSERT_EQ(out[0][n], 0.0f) << n;
                ASSERT_EQ(out[1][n], 0.0f) << n;
            }
        }
}

TEST(EchoState, FeedbackRepeatsTheEchoAndParameterChangesApplyNextBlock) {
    EchoParameters p;
    p.delay = 0.0f;      // tap 1 right after the write
    p.lrDelay = 0.005f;  // tap 2 240 samples behind it
    p.feedback = 1.0f;   // A = 0.5: each tap feeds half back
    p.damping = 0.0f;
    p.spread = 0.0f;
    auto state = p.createState(creationContext(fs));
    Signal impulse(4000, 0.0f);
    impulse[0] = 1.0f;
    const Signals out = runEffect(*state, p, {impulse}, 2);
    // The loop through tap 2 returns every 241 frames; with DC gain 1 of the
    // damping filter and A = 0.5 the repeats keep their level.
    const float first = out[0][241];
    EXPECT_GT(first, 0.1f);
    double later = 0.0;
    for (std::size_t n = 241 * 10; n < 241 * 12; ++n)
        later = std::max(later, std::fabs(static_cast<double>(out[0][n])));
    EXPECT_GT(later, 0.05);

    // A new delay reaches the state at the next block, without a new state.
    EchoParameters moved = p;
    moved.feedback = 0.0f;
    moved.delay = 0.02f;  // 960 samples
    moved.lrDelay = 0.0f;
    auto fresh = moved.createState(creationContext(fs));
    Signal second(3000, 0.0f);
    second[0] = 1.0f;
    auto reused = p.createState(creationContext(fs));
    runEffect(*reused, p, {Signal(256, 0.0f)}, 2);  // one block at the old delays
    const Signals a = runEffect(*reused, moved, {second}, 2);
    const Signals b = runEffect(*fresh, moved, {second}, 2);
    for (std::size_t n = 0; n < second.size(); ++n)
        ASSERT_NEAR(a[0][n], b[0][n], 1e-7) << n;
}

}  // namespace
