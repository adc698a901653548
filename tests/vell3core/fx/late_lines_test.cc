/*
 * Feeds the same random coefficients, ring positions and noise to a plain reference loop and to
 * two LateLineBank objects, built with the last constructor flag false and true, then compares
 * outputs, filter states and rings bit for bit. Each case runs forty blocks without resetting
 * anything, so a difference in one block's state carries into the blocks after it. Coefficients
 * are drawn once, into the reference lines, and copied from there into both banks before each
 * block runs.
 */
#include "vell3core/fx/late_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/bus.h"
#include "math/flush_to_zero_guard.h"

namespace {

using vell3::fx::LateLine;
using vell3::fx::LateLineBank;

// The late lines as a plain loop: one line at a time over the whole block,
// ring indices masked per sample, each line writing or adding its tap into
// the late channels as it goes.
struct ReferenceLine {
    // The size must be a power of two greater than the line's length, because indices wrap by
    // masking with size - 1.
    std::vector<float> ring;
    // Index of the newest sample. It moves down by one per sample, so older samples lie at higher
    // indices.
    std::uint32_t position = 0;
    LateLine parameters;  // length, tap and coefficients; its ring is unused
    float hf = 0.0f;
    float lf = 0.0f;
};

// Turns tiny values into exact 0: 1e-30 is lost when added to 1e-20, so the subtraction leaves 0,
// while 1.0 absorbs the 1e-20 and comes back unchanged. The parentheses matter; folding the two
// constants together would remove the effect.
float flushTiny(float v) { return (v + 1e-20f) - 1e-20f; }

void runReference(std::vector<ReferenceLine>& lines, const float* x, std::uint32_t frames,
                  float* const late[4]) {
    constexpr int kPairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ReferenceLine& line = lines[i];
        const LateLine& p = line.parameters;
        // The comparison is negated so that a NaN feedback also counts as silent.
        if (!(std::fabs(p.feedback) >= 1e-8f)) {
            std::fill(line.ring.begin(), line.ring.end(), 0.0f);
            line.hf = 0.0f;
            line.lf = 0.0f;
            if (i < 4) {
                std::fill(late[i], late[i] + frames, 0.0f);
            }
            continue;
        }
        // Without a boost the sample is replaced by its low-passed value, a high cut. With a boost
        // of 0.5 it becomes 1.5 s - 0.5 hf, which leaves steady signals alone and raises fast
        // ones. The low shelf below likewise subtracts its low-passed part, or adds a share of it.
        const float hfA = p.hfBoost != 0.0f ? 1.0f + p.hfBoost : 0.0f;
        const float hfB = p.hfBoost != 0.0f ? -p.hfBoost : 1.0f;
        const float lfB = p.lfBoost != 0.0f ? p.lfBoost : -1.0f;
        const std::uint32_t mask = static_cast<std::uint32_t>(line.ring.size()) - 1;
        for (std::uint32_t f = 0; f < frames; ++f) {
            // The position has not moved yet, so this offset reaches the sample written length
            // samples ago.
            float s = line.ring[(line.position + p.length - 1) & mask] + p.tapGain * x[f];
            line.hf = p.hfC0 * s + p.hfC1 * line.hf;
            s = hfA * s + hfB * line.hf;
            line.lf = p.lfC0 * s + p.lfC1 * line.lf;
            s = s + lfB * line.lf;
            // Adding the mask steps back by one modulo the size: with 8 slots, 3 becomes 10 & 7 =
            // 2 and 0 becomes 7.
            line.position = (line.position + mask) & mask;
            line.ring[line.position] = flushTiny(p.feedback * s);
            const float out = line.ring[(line.position + p.tap) & mask];
            if (i < 4) {
                late[i][f] = out;
            } else {
                late[kPairs[i - 4][0]][f] += out;
                late[kPairs[i - 4][1]][f] += out;
            }
        }
        // The filter states are flushed once per block, not per sample, so the results depend on
        // where blocks end.
        line.hf = flushTiny(line.hf);
        line.lf = flushTiny(line.lf);
    }
}

// Smallest power of two strictly above the length: 7 gives 8, but 8 gives 16.
std::uint32_t ringSizeFor(std::uint32_t length) {
    std::uint32_t size = 1;
    while (size <= length) {
        size <<= 1;
    }
    return size;
}

// Random coefficients for one block: cuts and boosts on both shelves, and a
// feedback that is sometimes below the silence threshold.
void randomCoefficients(LateLine& line, std::mt19937& rng) {
    // The boosts and the feedback use one or two draws each, so separate calls would not give
    // matching lines; one result is copied to both banks instead. Each pole pair sums to 1, which
    // gives the low-passes unity gain for a constant signal.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float pole = unit(rng);
    line.hfC0 = 1.0f - pole;
    line.hfC1 = pole;
    line.hfBoost = unit(rng) < 0.5f ? 0.0f : unit(rng);
    const float lowPole = unit(rng);
    line.lfC0 = 1.0f - lowPole;
    line.lfC1 = lowPole;
    line.lfBoost = unit(rng) < 0.5f ? 0.0f : unit(rng);
    const float draw = unit(rng);
    // 5e-9 lies under the 1e-8 threshold and silences the line in about a quarter of the draws.
    // Otherwise the feedback lies between -0.9 and -0.3.
    line.feedback = draw < 0.25f ? 5e-9f : -0.3f - 0.6f * unit(rng);
    line.tapGain = 0.2f + unit(rng);
}

struct Case {
    const char* name;
    std::uint32_t lineCount;
    std::uint32_t blockLength;
    std::uint32_t shortest;  // line lengths drawn from [shortest, longest]
    std::uint32_t longest;
};

// Both forms of the bank give the plain loop's every sample and state bit
// for bit: loops and taps shorter than the block (a line reads what it wrote
// earlier in the block, a tap of 0 the sample just written), rings that
// wrap several times a block, silent lines among sounding ones, and block
// lengths that are not whole tuples (the spare lanes stay 0).
TEST(LateLineBank, BothFormsMatchThePlainLoopBitForBit) {
    const Case cases[] = {
        {"high quality, short loops", 10, 61, 2, 40},
        {"high quality, long loops", 10, 64, 70, 300},
        {"low quality, short loops", 4, 37, 2, 20},
        {"high quality, one frame", 10, 1, 2, 9},
    };
    // Held for the whole test, so the plain loop and both banks compute in the same floating-point
    // mode.
    hcml::DenormalsAreZeroGuard denormalMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.lineCount * 1000 + c.blockLength);
        std::uniform_int_distribution<std::uint32_t> lengths(c.shortest, c.longest);
        LateLineBank scalar(c.lineCount, c.blockLength, false);
        LateLineBank sse(c.lineCount, c.blockLength, true);
        std::vector<ReferenceLine> reference(c.lineCount);
        for (std::uint32_t i = 0; i < c.lineCount; ++i) {
            const std::uint32_t length = lengths(rng);
            const std::uint32_t tap =
                i == 2 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, length - 1)(rng);
            const std::uint32_t size = ringSizeFor(length);
            // The range includes size itself, a start that has to act like position 0; the
            // reference gets there by masking.
            const std::uint32_t start = std::uniform_int_distribution<std::uint32_t>(0, size)(rng);
            for (LateLineBank* bank : {&scalar, &sse}) {
                LateLine& line = bank->line(i);
                line.length = length;
                line.tap = tap;
                line.ring.resize(size);
                line.ring.clear();
                line.ring.setPosition(start);
            }
            reference[i].parameters.length = length;
            reference[i].parameters.tap = tap;
            reference[i].ring.assign(size, 0.0f);
            reference[i].position = start & (size - 1);
        }
        hcml::ac::Bus x;
        hcml::ac::Bus expected;
        hcml::ac::Bus fromScalar;
        hcml::ac::Bus fromSse;
        x.resize(c.blockLength, 1);
        for (hcml::ac::Bus* bus : {&expected, &fromScalar, &fromSse}) {
            bus->resize(c.blockLength, 4);
            bus->clear();
        }
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int block = 0; block < 40; ++block) {
            for (std::uint32_t i = 0; i < c.lineCount; ++i) {
                if (block % 8 == 0) {
                    randomCoefficients(reference[i].parameters, rng);
                }
                for (LateLineBank* bank : {&scalar, &sse}) {
                    LateLine& line = bank->line(i);
                    const LateLine& p = reference[i].parameters;
                    line.hfC0 = p.hfC0;
                    line.hfC1 = p.hfC1;
                    line.hfBoost = p.hfBoost;
                    line.lfC0 = p.lfC0;
                    line.lfC1 = p.lfC1;
                    line.lfBoost = p.lfBoost;
                    line.feedback = p.feedback;
                    line.tapGain = p.tapGain;
                }
            }
            for (std::uint32_t f = 0; f < c.blockLength; ++f) {
                // Every fifth block has silent input, so its output comes from the rings alone.
                x.channels[0][f] = block % 5 == 4 ? 0.0f : noise(rng);
            }
            runReference(reference, x.channels[0], c.blockLength, expected.channels);
            scalar.run(x.channels[0], fromScalar.channels);
            sse.run(x.channels[0], fromSse.channels);
            // Rounds up to whole tuples: 61 frames compare 64 floats per channel. The reference
            // never writes the three spare ones, so they keep the 0 from the clear above.
            const std::size_t bytes = 4 * ((c.blockLength + 3) / 4) * sizeof(float);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(std::memcmp(expected.channels[k], fromScalar.channels[k], bytes), 0)
                    << "scalar, block " << block << ", channel " << k;
                ASSERT_EQ(std::memcmp(expected.channels[k], fromSse.channels[k], bytes), 0)
                    << "SSE, block " << block << ", channel " << k;
            }
            for (std::uint32_t i = 0; i < c.lineCount; ++i) {
                for (const LateLineBank* bank : {&scalar, &sse}) {
                    const LateLine& line = bank->line(i);
                    ASSERT_EQ(line.hfState, reference[i].hf) << "line " << i;
                    ASSERT_EQ(line.lfState, reference[i].lf) << "line " << i;
                    ASSERT_EQ(line.ring.getPosition(), reference[i].position) << "line " << i;
                    ASSERT_EQ(std::memcmp(line.ring.getBuffer(), reference[i].ring.data(),
                                          reference[i].ring.size() * sizeof(float)),
                              0)
                        << "line " << i << ", block " << block;
                }
            }
        }
        // The test saw sound, not only silence.
        float peak = 0.0f;
        // The buffers hold block 39, whose input was zero, so a peak here also shows that the
        // lines were still ringing.
        for (int k = 0; k < 4; ++k) {
            for (std::uint32_t f = 0; f < c.blockLength; ++f) {
                peak = std::max(peak, std::fabs(fromSse.channels[k][f]));
            }
        }
        EXPECT_GT(peak, 0.0f);
    }
}

}  // namespace
