/*
 * Runs the dialogue effect over one short mono signal, with the SSE option off and then on, and
 * holds both runs to the same expected samples.
 */
#include "quorl/fx/dedicated_state.h"

#include <gtest/gtest.h>

#include "quorl/fx/dedicated_parameters.h"
#include "quorl/fx/effect_runner.h"

namespace {

using quorl::fx::DedicatedParameters;
using namespace quorl::fx::testing;

TEST(DedicatedState, AddsInputTimesGainAndSlotGainInBothForms) {
    DedicatedParameters p(quorl::effect_type::dedicatedDialogue);
    ASSERT_EQ(p.setFloat(1, -1.0f), 0);
    Signal x(1000);  // not a whole number of groups in the last block
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(n % 17) * 0.125f - 1.0f;
    for (bool sse : {false, true}) {
        SCOPED_TRACE(sse);
        auto state = p.createState(creationContext());
        RunOptions options;
        options.sse = sse;
        options.slotGain = 0.5f;
        // The expected values below leave this 2.0 out: an input of 1 must give -1 * 0.5 = -0.5,
        // so only what the state adds counts.
        options.outputPreset = 2.0f;
        const Signals out = runEffect(*state, p, {x}, 1, options);
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_FLOAT_EQ(out[0][n], -0.5f * x[n]) << n;
    }
}

}  // namespace
