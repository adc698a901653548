#include "vell3core/fx/modulation_delays.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vell3::fx::modulationDelays;
using vell3::fx::modulationDelaysSSE2;

constexpr double kPi = 3.14159265358979323846;

// The delays the reverb read per sample before they were computed a block
// at a time.
std::uint32_t plainDelay(double phase, std::int64_t base, std::int64_t depth, std::uint32_t mask) {
    const double t = 2.0 * phase / kPi;
    const double triangle = t < 1.0 ? t : (t < 3.0 ? 2.0 - t : t - 4.0);
    const double delay =
        std::trunc(static_cast<double>(base) + (triangle + 1.0) * static_cast<double>(depth));
    return delay <= 0.0 ? 0u : static_cast<std::uint32_t>(std::min<double>(delay, mask));
}

// Both forms give the plain per-sample delays and phases exactly: phases that
// wrap within a block, steps up to a whole turn, odd sample counts, swings
// below one sample and beyond the ring (clamped to its mask).
TEST(ModulationDelays, BothFormsMatchThePlainPerSampleDelays) {
    struct Case {
        double step;
        std::int64_t base;
        std::int64_t depth;
        std::uint32_t mask;
        std::uint32_t n;
    };
    const Case cases[] = {
        {2.0 * kPi / 12000.0, 500, 360, 32767, 512},  // 48 kHz, a quarter second
        {2.0 * kPi / 7.0, 3, 2, 31, 61},              // several turns a block
        {2.0 * kPi, 0, 1, 15, 9},                     // a whole turn per sample
        {0.3, 0, 0, 15, 5},                           // no swing: delays of 0
        {0.3, 1, 0, 15, 5},                           // exactly one sample
        {0.05, 20, 10, 31, 101},                      // reaches beyond the ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        double plainPhase = 0.25;
        double scalarPhase = plainPhase;
        double ssePhase = plainPhase;
        std::vector<std::uint32_t> scalar(c.n);
        std::vector<std::uint32_t> sse(c.n);
        int swings = 0;
        std::uint32_t previous = plainDelay(plainPhase, c.base, c.depth, c.mask);
        for (int block = 0; block < 20; ++block) {
            modulationDelays(scalarPhase, c.step, c.base, c.depth, c.mask, c.n, scalar.data());
            modulationDelaysSSE2(ssePhase, c.step, c.base, c.depth, c.mask, c.n, sse.data());
            for (std::uint32_t i = 0; i < c.n; ++i) {
                const std::uint32_t expected = plainDelay(plainPhase, c.base, c.depth, c.mask);
                ASSERT_EQ(scalar[i], expected) << "block " << block << ", sample " << i;
                ASSERT_EQ(sse[i], expected) << "block " << block << ", sample " << i;
                swings += expected != previous;
                previous = expected;
                plainPhase += c.step;
                if (plainPhase > 2.0 * kPi) {
                    plainPhase -= 2.0 * kPi;
                }
            }
            ASSERT_EQ(scalarPhase, plainPhase);
            ASSERT_EQ(ssePhase, plainPhase);
        }
        if (c.depth > 0 && c.step < kPi) {  // a whole turn holds the phase
            EXPECT_GT(swings, 0);
        }
    }
}

}  // namespace
