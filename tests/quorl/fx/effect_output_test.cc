// What every effect state owes the renderer: it adds into its output bus
// (never overwrites it), scales by the slot gain, and reads and writes the
// channel counts of its input format and output kind.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "quorl/effect_factory.h"
#include "quorl/fx/effect_runner.h"
#include "vell3core/encoding/listener_basis.h"
#include "vell3core/config/quorl_config.h"

namespace {

namespace type = quorl::effect_type;
using namespace quorl::fx::testing;

// One row per effect type: the input format and output kind its state must report, which also fix
// how many channels the test feeds in and reads back.
struct Shape {
    std::int32_t type;
    std::int32_t input;
    std::int32_t output;
};

const Shape shapes[] = {
    {type::reverb, quorl::effect_input::firstOrder, quorl::effect_output::soundField},
    {type::chorus, quorl::effect_input::mono, quorl::effect_output::stereoArray},
    {type::distortion, quorl::effect_input::mono, quorl::effect_output::monoArray},
    {type::echo, quorl::effect_input::mono, quorl::effect_output::stereoArray},
    {type::flanger, quorl::effect_input::mono, quorl::effect_output::stereoArray},
    {type::ringModulator, quorl::effect_input::mono, quorl::effect_output::monoArray},
    {type::compressor, quorl::effect_input::mono, quorl::effect_output::monoArray},
    {type::equalizer, quorl::effect_input::fullOrder, quorl::effect_output::soundField},
    {type::eaxReverb, quorl::effect_input::firstOrder, quorl::effect_output::soundField},
    {type::dedicatedLowFrequency, quorl::effect_input::mono, quorl::effect_output::lfe},
    {type::dedicatedDialogue, quorl::effect_input::mono, quorl::effect_output::dialogue},
};

// Order 2 means (2 + 1)^2 = 9 channels. The two functions below return that 9 as a literal, so
// they must change together with this value.
constexpr int order = 2;

// First order gives (1 + 1)^2 = 4 channels. Whatever is neither mono nor first order falls through
// to 9, so a new input format needs its own branch.
std::uint32_t channelsOf(std::int32_t input) {
    return input == quorl::effect_input::mono         ? 1
           : input == quorl::effect_input::firstOrder ? 4
                                                      : 9;
}

// The default covers the mono array, low-frequency and dialogue kinds, which have one channel
// each.
std::uint32_t channelsOut(std::int32_t output) {
    switch (output) {
    case quorl::effect_output::stereoArray:
        return 2;
    case quorl::effect_output::soundField:
        return 9;
    default:
        return 1;
    }
}

// Runs three fresh states per type on the same noise: plain, over a preset bus, and at half gain.
// A state that had already run could still hold delayed sound and spoil the comparison.
TEST(EffectOutput, StatesAddIntoTheirBusAndScaleWithTheSlotGain) {
    vell3::QuorlConfig settings;
    settings.Order = order;
    const vell3::ListenerBasis basis{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The context points at the two locals above, so they must outlive the states made from it.
    quorl::EffectCreationContext creation = creationContext(48000.0, 256);
    creation.settings = &settings;
    creation.listenerBasis = &basis;

    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.type);
        auto p = quorl::makeEffectParameters(s.type);
        ASSERT_NE(p, nullptr);
        auto first = p->createState(creation);
        EXPECT_EQ(first->type, s.type);
        EXPECT_EQ(first->inputFormat, s.input);
        EXPECT_EQ(first->outputKind, s.output);

        // Seeding again for each row makes its noise independent of the rows before it.
        std::mt19937 random(99);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        // Long enough for the echo's first tap (0.1 s) to sound.
        Signals in(channelsOf(s.input), Signal(256 * 24));
        // 256 * 24 = 6144 samples last 0.128 s at 48 kHz, 1344 samples beyond a 0.1 s delay.
        for (Signal& channel : in)
            for (float& v : channel)
                v = noise(random);
        const std::uint32_t outputs = channelsOut(s.output);

        RunOptions plain;
        const Signals reference = runEffect(*first, *p, in, outputs, plain);

        // The result is compared with the reference itself, not with r + 0.25, so runEffect has to
        // hand back the output with the preset taken off. A state that overwrote its bus would
        // then miss by the preset.
        RunOptions preset;
        preset.outputPreset = 0.25f;
        auto second = p->createState(creation);
        const Signals added = runEffect(*second, *p, in, outputs, preset);

        RunOptions half;
        half.slotGain = 0.5f;
        auto third = p->createState(creation);
        const Signals halved = runEffect(*third, *p, in, outputs, half);

        double energy = 0.0;
        for (std::uint32_t c = 0; c < outputs; ++c) {
            for (std::size_t n = 0; n < reference[c].size(); ++n) {
                const float r = reference[c][n];
                energy += static_cast<double>(r) * r;
                // The preset is still there under the effect's output.
                ASSERT_NEAR(added[c][n], r, 1e-6f + 1e-6f * std::fabs(r)) << c << " " << n;
                ASSERT_NEAR(halved[c][n], 0.5f * r, 1e-6f + 1e-4f * std::fabs(r)) << c << " " << n;
            }
        }
        // Without this check a state that stayed silent would pass the comparisons above, since 0
        // matches 0.
        EXPECT_GT(energy, 0.0);
    }
}

}  // namespace
