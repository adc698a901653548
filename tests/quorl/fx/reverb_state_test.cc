/*
 * Checks the state that both reverb parameter sets create: the formats it declares, its response
 * to an impulse, its silence at zero gain and the refusal of an incomplete creation context. Each
 * test takes a context from a Fixture and lets a parameter object build the state from it. The
 * tests that listen then send an impulse through runEffect, which returns what the state added to
 * the output bus.
 */
#include "quorl/fx/reverb_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorl/fx/effect_runner.h"
#include "quorl/fx/reverb_parameters.h"
#include "vell3core/config/quorl_config.h"

namespace {

using quorl::fx::BasicReverbParameters;
using quorl::fx::EAXReverbParameters;
using namespace quorl::fx::testing;

constexpr double fs = 48000.0;

// The context points into this object, so a Fixture has to outlive the use of its contexts. The
// basis is the identity matrix, and the block length of 256 equals the RunOptions default, so
// runEffect sends no block longer than the state was created for.
struct Fixture {
    vell3::QuorlConfig settings;
    quorl::ListenerBasis basis{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    quorl::EffectCreationContext context() {
        quorl::EffectCreationContext c = creationContext(fs, 256);
        c.settings = &settings;
        c.listenerBasis = &basis;
        return c;
    }
};

// A unit impulse in the omnidirectional channel of a first-order input.
Signals impulse(std::size_t length) {
    Signals in(4, Signal(length, 0.0f));
    in[0][0] = 1.0f;
    return in;
}

TEST(ReverbState, BothReverbsMakeAFirstOrderStateIntoTheField) {
    Fixture f;
    for (bool high : {true, false}) {
        f.settings.EffectsQuality = high;
        EAXReverbParameters eax;
        BasicReverbParameters basic;
        // The casts give the braced list a single element type; two different pointer types would
        // not compile here.
        for (const quorl::EffectProcessorParameters* p :
             {static_cast<const quorl::EffectProcessorParameters*>(&eax),
              static_cast<const quorl::EffectProcessorParameters*>(&basic)}) {
            auto state = p->createState(f.context());
            EXPECT_EQ(state->type, p->type);
            EXPECT_EQ(state->inputFormat, quorl::effect_input::firstOrder);
            EXPECT_EQ(state->outputKind, quorl::effect_output::soundField);
            EXPECT_NE(dynamic_cast<quorl::fx::ReverbState*>(state.get()), nullptr);
        }
    }
}

TEST(ReverbState, AnImpulseGivesAFiniteTailAfterTheReflectionsDelay) {
    Fixture f;
    EAXReverbParameters p;
    auto state = p.createState(f.context());
    RunOptions options;
    options.outputPreset = 0.5f;  // the reverb adds into the bus
    const Signals out = runEffect(*state, p, impulse(48000), 4, options);
    // Nothing before the first early tap at trunc(0.007 fs + 1.5) = 337.
    for (std::size_t n = 0; n < 300; ++n)
        ASSERT_NEAR(out[0][n], 0.0f, 1e-6f) << n;
    double energy = 0.0;
    for (const Signal& channel : out) {
        for (float v : channel) {
            ASSERT_TRUE(std::isfinite(v));
            energy += static_cast<double>(v) * v;
        }
    }
    EXPECT_GT(energy, 1e-6);
    // The tail is still there half a second later and has decayed by then.
    double early = 0.0;
    double late = 0.0;
    for (std::size_t n = 0; n < 12000; ++n)
        early += std::fabs(out[0][n]);
    // Both windows hold 12000 samples, so the sums compare without scaling. The tail is added to a
    // preset of 0.5 in single precision, so anything below about 1.5e-8 would round away and leave
    // late at zero.
    for (std::size_t n = 36000; n < 48000; ++n)
        late += std::fabs(out[0][n]);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early);
}

TEST(ReverbState, ZeroGainOrZeroSlotGainAddsNothing) {
    Fixture f;
    // Each pass zeroes only one of the two gains, so each has to silence the output by itself, and
    // exactly, not just within a tolerance.
    for (bool zeroSlot : {false, true}) {
        SCOPED_TRACE(zeroSlot);
        BasicReverbParameters p;
        RunOptions options;
        if (zeroSlot)
            options.slotGain = 0.0f;
        else
            ASSERT_EQ(p.setFloat(3, 0.0f), 0);
        auto state = p.createState(f.context());
        const Signals out = runEffect(*state, p, impulse(9600), 4, options);
        for (const Signal& channel : out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
    }
}

// Each context lacks just one pointer, so both checks in createState are exercised separately.
TEST(ReverbState, NeedsSettingsAndAListenerBasis) {
    Fixture f;
    EAXReverbParameters p;
    quorl::EffectCreationContext noBasis = f.context();
    noBasis.listenerBasis = nullptr;
    EXPECT_THROW(p.createState(noBasis), slib::IntegrityFailureException);
    quorl::EffectCreationContext noSettings = f.context();
    noSettings.settings = nullptr;
    EXPECT_THROW(p.createState(noSettings), slib::IntegrityFailureException);
}

}  // namespace
