#include "math/block_ops.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/block_ops_dispatch.h"
#include "math/float_tuple_vector.h"
#include "support/random_values.h"

namespace {

using hcml::BlockOps;

struct Form {
    const char* name;
    const BlockOps* ops;
    bool sse;
};

const Form kForms[] = {
    {"scalar", &hcml::scalarBlockOps, false},
    {"sse", &hcml::sseBlockOps, true},
};

// A 16-byte aligned block of n tuples with reproducible random samples.
class Block {
public:
    explicit Block(std::uint32_t tuples, unsigned seed = 1) {
        v_.resize(tuples * 4);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (std::uint32_t i = 0; i < v_.length; ++i) {
            v_.data[i] = dist(rng);
        }
    }
    float* data() { return v_.data; }
    const float* data() const { return v_.data; }
    float operator[](std::size_t i) const { return v_.data[i]; }
    std::vector<float> copy() const { return std::vector<float>(v_.data, v_.data + v_.length); }

private:
    hcml::FloatTupleVector v_;
};

// Unit in the last place of a float of magnitude |x|.
double ulp(double x) {
    const float a = std::fabs(static_cast<float>(x));
    return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

TEST(BlockOps, DispatchFollowsTheCopiedSseFlag) {
    EXPECT_EQ(&hcml::blockOpsFor(hcml::CpuFeatures{true, true}), &hcml::sseBlockOps);
    EXPECT_EQ(&hcml::blockOpsFor(hcml::CpuFeatures{false, false}), &hcml::scalarBlockOps);
    EXPECT_EQ(hcml::sseBlockOps.addTuples, &hcml::addTuplesSSE);
    EXPECT_EQ(hcml::scalarBlockOps.addTuples, &hcml::addTuples);
}

// Addition, scaling and scaled copies round once, so both forms must give
// exactly the float of the double-precision result. The scaled add may differ
// by the product's rounding in the SSE form.
TEST(BlockOps, ElementwiseOperationsInBothFormsMatchTheReference) {
    const std::uint32_t n = 9;
    const float gains[] = {0.0f, 1.0f, -1.0f, 0.5f, -1.75f, 3.1e-3f, 7.3f};
    for (const Form& form : kForms) {
        for (float g : gains) {
            SCOPED_TRACE(std::string(form.name) + " g=" + std::to_string(g));
            const Block src(n, 7);
            const Block dst0(n, 11);

            Block add(n, 11);
            form.ops->addTuples(n, add.data(), src.data());
            Block copy(n, 11);
            form.ops->scaledCopyTuples(n, copy.data(), src.data(), g);
            Block scaled(n, 7);
            form.ops->scaleTuples(n, scaled.data(), g);
            Block sadd(n, 11);
            form.ops->scaledAddTuples(n, sadd.data(), src.data(), g);

            for (std::uint32_t i = 0; i < 4 * n; ++i) {
                const double s = src[i];
                const double d = dst0[i];
                EXPECT_EQ(add[i], static_cast<float>(d + s)) << i;
                EXPECT_EQ(copy[i], static_cast<float>(g * s)) << i;
                EXPECT_EQ(scaled[i], static_cast<float>(g * s)) << i;
                const float exact = static_cast<float>(d + g * s);
                if (form.sse) {
                    EXPECT_EQ(sadd[i], dst0[i] + static_cast<float>(g * s)) << i;
                    // Only the product's extra rounding separates it from the
                    // exact form: at most one unit in the last place of the
                    // product plus one of the result.
                    EXPECT_LE(std::fabs(sadd[i] - exact), ulp(g * src[i]) + ulp(exact)) << i;
                } else {
                    EXPECT_EQ(sadd[i], exact) << i;
                }
            }
        }
    }
}

TEST(BlockOps, ScaledCopyTailLeavesSamplesBeforeTheStart) {
    const std::uint32_t n = 4;
    for (const Form& form : kForms) {
        for (std::uint32_t start : {0u, 1u, 3u, 4u, 6u, 15u, 16u}) {
            SCOPED_TRACE(std::string(form.name) + " start=" + std::to_string(start));
            const Block src(n, 3);
            Block dst(n, 5);
            const std::vector<float> before = dst.copy();
            form.ops->scaledCopyTail(n, dst.data(), src.data(), -0.3f, start);
            for (std::uint32_t i = 0; i < 4 * n; ++i) {
                const float expected = i < start ? before[i] : -0.3f * src[i];
                EXPECT_EQ(dst[i], expected) << i;
            }
        }
    }
}

// One row per ramp scenario, run through both forms and both the applying
// and the adding operation.
struct RampCase {
    const char* name;
    float gain;  // current gain before the call
    float target;
    float step;
    float rate;
    std::uint32_t tuples;
    std::uint32_t rampSamples;  // expected L
    float scalarGainAfter;      // gain written back by the scalar form
    float sseGainAfter;         // and by the SSE form
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const RampCase kRampCases[] = {
    // Fills the whole block: the gain written back is the last ramp gain.
    {"up_fills_block", 0.0f, 1.0f, 1.0f / 4800.0f, 4800.0f, 256, 1024, 0.21333314f, 0.21333334f},
    // Ends inside the block; the rest is zero-filled (applying) or untouched (adding).
    {"down_to_zero", 0.5f, 0.0f, 0.01f, 100.0f, 16, 50, 0.0f, 0.0f},
    {"down_fills_short_block", 0.5f, 0.0f, 0.01f, 100.0f, 8, 32, 0.18000020f, 0.18000001f},
    // Ends one lane into the second tuple; the rest stays at a target of 1.
    {"ends_mid_tuple_to_one", 0.9375f, 1.0f, 0.0125f, 80.0f, 4, 5, 1.0f, 1.0f},
    // Ends inside a tuple with a target that is neither 0 nor 1.
    {"ends_mid_tuple_to_quarter", 0.5f, 0.25f, 0.025f, 40.0f, 6, 10, 0.25f, 0.25f},
    // No ramp: already at the target, or a gain that is not a number.
    {"at_target", 0.7f, 0.7f, 0.01f, 100.0f, 3, 0, 0.7f, 0.7f},
    {"nan_gain_jumps", kNaN, 0.6f, 0.01f, 100.0f, 3, 0, 0.6f, 0.6f},
    // A ramp of 2^32 samples or more still covers the whole block (its length
    // is not cut to 32 bits, which would make the gain jump).
    {"ramp_longer_than_32_bits", 0.0f, 1.0f, 0x1p-32f, 0x1p32f, 2, 8, 0x1p-29f, 0x1p-29f},
    // Less than one sample of ramp: jumps to the target at once.
    {"tiny_difference", 0.5f, 0.5f + 1.0f / 1024.0f, 0.01f, 100.0f, 2, 0, 0.5f + 1.0f / 1024.0f,
     0.5f + 1.0f / 1024.0f},
};

// The exact gain after k steps, against which both forms' rounding is judged.
double idealGain(const RampCase& c, std::uint32_t k) {
    const double sign = c.target > c.gain ? 1.0 : -1.0;
    return static_cast<double>(c.gain) + sign * k * static_cast<double>(c.step);
}

void checkRamp(const RampCase& c, const Form& form, bool adding) {
    SCOPED_TRACE(std::string(c.name) + " " + form.name + (adding ? " add" : " apply"));
    const std::uint32_t samples = 4 * c.tuples;
    const Block src(c.tuples, 21);
    Block dst(c.tuples, 22);
    const std::vector<float> dst0 = dst.copy();
    float gain = c.gain;
    if (adding) {
        form.ops->addWithGainRamp(c.tuples, dst.data(), src.data(), c.target, gain, c.step, c.rate);
    } else {
        form.ops->applyGainRamp(c.tuples, dst.data(), c.target, gain, c.step, c.rate);
    }
    EXPECT_EQ(gain, form.sse ? c.sseGainAfter : c.scalarGainAfter);

    for (std::uint32_t i = 0; i < samples; ++i) {
        const float input = adding ? src[i] : dst0[i];
        const float base = adding ? dst0[i] : 0.0f;
        if (i < c.rampSamples) {
            // Each step may round by half a unit of a gain below 1.
            const double g = idealGain(c, i + 1);
            EXPECT_NEAR(dst[i], base + g * input, 1e-7 + 6e-8 * (i + 1)) << i;
        } else if (adding) {
            // After the ramp: target 0 leaves dst alone, 1 adds, else scaled add.
            if (c.target == 0.0f) {
                EXPECT_EQ(dst[i], dst0[i]) << i;
            } else if (c.target == 1.0f) {
                EXPECT_EQ(dst[i], dst0[i] + src[i]) << i;
            } else {
                EXPECT_NEAR(dst[i], dst0[i] + static_cast<double>(c.target) * src[i], 1e-7) << i;
            }
        } else {
            EXPECT_EQ(dst[i], c.target * dst0[i]) << i;
        }
    }
}

TEST(BlockOps, GainRampsInBothForms) {
    for (const RampCase& c : kRampCases) {
        for (const Form& form : kForms) {
            checkRamp(c, form, false);
            checkRamp(c, form, true);
        }
    }
}

// The first ramp gain is the same in both forms, and the forms split the block
// at the same sample.
TEST(BlockOps, RampFormsAgreeOnTheFirstTupleAndTheSplit) {
    for (const RampCase& c : kRampCases) {
        SCOPED_TRACE(c.name);
        Block a(c.tuples, 4);
        Block b(c.tuples, 4);
        float ga = c.gain;
        float gb = c.gain;
        hcml::applyGainRamp(c.tuples, a.data(), c.target, ga, c.step, c.rate);
        hcml::applyGainRampSSE(c.tuples, b.data(), c.target, gb, c.step, c.rate);
        for (std::uint32_t i = 0; i < 4 * c.tuples; ++i) {
            if (i < 4 || i >= c.rampSamples) {
                EXPECT_EQ(a[i], b[i]) << i;
            } else {
                EXPECT_NEAR(a[i], b[i], 1e-5) << i;
            }
        }
    }
}

TEST(BlockOps, RampContinuesFromTheGainWrittenBack) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const float step = 1.0f / 4800.0f;
        float gain = 0.0f;
        Block first(256, 1);
        form.ops->applyGainRamp(256, first.data(), 1.0f, gain, step, 4800.0f);
        const float afterFirst = gain;
        Block second(256, 2);
        const std::vector<float> input = second.copy();
        form.ops->applyGainRamp(256, second.data(), 1.0f, gain, step, 4800.0f);
        // The second block starts one step above where the first ended.
        EXPECT_EQ(second[0], input[0] * (afterFirst + step));
        EXPECT_NEAR(gain, 2048.0 / 4800.0, 6e-8 * 2048);
    }
}

TEST(BlockOps, SseRampEndingAfterFiveSamples) {
    // L = 5: the first tuple ramps, the second has lane 0 on the ramp and
    // lanes 1 to 3 at the target.
    Block x(2, 9);
    const std::vector<float> input = x.copy();
    float gain = 0.5f;
    hcml::applyGainRampSSE(2, x.data(), 0.25f, gain, 0.05f, 20.0f);
    const float lanes[4] = {0.45f, 0.45f - 0.05f, 0.45f - 0.05f - 0.05f,
                            0.45f - 0.05f - 0.05f - 0.05f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x[i], input[i] * lanes[i]) << i;
    }
    EXPECT_EQ(x[4], input[4] * (lanes[0] + 4.0f * -0.05f));
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(x[i], input[i] * 0.25f) << i;
    }
    EXPECT_EQ(gain, 0.25f);
}

TEST(BlockOps, AntiDenormalNoisePairs) {
    const float c = 5e-8f;
    struct Case {
        std::uint32_t n;
        std::vector<std::pair<int, float>> changes;
    };
    const Case cases[] = {
        {16, {}},
        {17, {{0, c}, {16, -c}}},
        {48, {{0, c}, {16, -c}}},
        {49, {{0, c}, {16, -c}, {32, c}, {48, -c}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        std::vector<float> x(64, 0.0f);
        hcml::addAntiDenormalNoise(x.data(), k.n);
        std::vector<float> expected(64, 0.0f);
        for (const auto& [index, value] : k.changes) {
            expected[index] = value;
        }
        EXPECT_EQ(x, expected);
    }
}

TEST(BlockOps, ZeroTuplesTouchNothing) {
    for (const Form& form : kForms) {
        float gain = 0.0f;
        form.ops->addTuples(0, nullptr, nullptr);
        form.ops->scaledAddTuples(0, nullptr, nullptr, 2.0f);
        form.ops->applyGainRamp(0, nullptr, 1.0f, gain, 0.01f, 100.0f);
        form.ops->addWithGainRamp(0, nullptr, nullptr, 1.0f, gain, 0.01f, 100.0f);
        EXPECT_EQ(gain, 0.0f);
    }
}

// The spectral multiply-accumulate against a double-precision complex sum,
// for tuple counts that exercise the SSE form's pairs and its odd last tuple,
// and with zero terms (accumulators untouched). Both forms round identically.
TEST(BlockOps, SpectrumMultiplyAccumulateMatchesComplexSumsInBothForms) {
    for (std::uint32_t n : {1u, 2u, 5u, 65u}) {
        for (std::uint32_t termCount : {0u, 1u, 3u, 36u}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " terms=" + std::to_string(termCount));
            std::deque<Block> parts;  // blocks cannot move
            for (std::uint32_t k = 0; k < 4 * termCount; ++k) {
                parts.emplace_back(n, 100 + k);
            }
            std::vector<hcml::SpectrumTerm> terms(termCount);
            for (std::uint32_t k = 0; k < termCount; ++k) {
                terms[k] = {parts[4 * k].data(), parts[4 * k + 1].data(), parts[4 * k + 2].data(),
                            parts[4 * k + 3].data()};
            }
            const Block re0(n, 3);
            const Block im0(n, 4);
            std::vector<std::vector<float>> results;
            for (const Form& form : kForms) {
                Block re(n, 3);
                Block im(n, 4);
                form.ops->spectrumMultiplyAccumulate(n, re.data(), im.data(), terms.data(),
                                                     termCount);
                for (std::uint32_t b = 0; b < 4 * n; ++b) {
                    std::complex<double> sum(re0[b], im0[b]);
                    for (const hcml::SpectrumTerm& t : terms) {
                        sum += std::complex<double>(t.xRe[b], t.xIm[b]) *
                               std::complex<double>(t.hRe[b], t.hIm[b]);
                    }
                    // Each term adds at most a few roundings of magnitude 2.
                    const double tolerance = 1e-6 * (1 + 4.0 * termCount);
                    ASSERT_NEAR(re[b], sum.real(), tolerance) << form.name << " bin " << b;
                    ASSERT_NEAR(im[b], sum.imag(), tolerance) << form.name << " bin " << b;
                }
                std::vector<float> both = re.copy();
                const std::vector<float> imag = im.copy();
                both.insert(both.end(), imag.begin(), imag.end());
                results.push_back(both);
            }
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

}  // namespace

namespace {

// The moves of the partitioned convolution: bins counts with and without a
// tail after whole groups of four, and output strides of interleaved frames.
TEST(BlockOps, ComplexSplitJoinAndOverlapAddInBothForms) {
    for (std::uint32_t n : {1u, 4u, 7u, 65u, 257u}) {
        SCOPED_TRACE("n " + std::to_string(n));
        const std::vector<float> interleaved = qvtest::uniformValues<float>(2 * n, n);
        for (const Form& form : kForms) {
            SCOPED_TRACE(form.name);
            std::vector<float> re(n + 1, 9.0f), im(n + 1, 9.0f);
            form.ops->splitComplex(n, interleaved.data(), re.data(), im.data());
            for (std::uint32_t b = 0; b < n; ++b) {
                ASSERT_EQ(re[b], interleaved[2 * b]);
                ASSERT_EQ(im[b], interleaved[2 * b + 1]);
            }
            EXPECT_EQ(re[n], 9.0f);
            EXPECT_EQ(im[n], 9.0f);
            std::vector<float> joined(2 * n + 1, 9.0f);
            form.ops->joinComplex(n, re.data(), im.data(), joined.data());
            EXPECT_EQ(std::vector<float>(joined.begin(), joined.end() - 1), interleaved);
            EXPECT_EQ(joined.back(), 9.0f);
        }
        for (std::uint32_t stride : {1u, 3u, 6u}) {
            const std::vector<float> y = qvtest::uniformValues<float>(2 * n, n + 1);
            const std::vector<float> tail0 = qvtest::uniformValues<float>(n, n + 2);
            const float scale = 1.0f / 512.0f * 3.0f;
            std::vector<std::vector<float>> outs;
            for (const Form& form : kForms) {
                std::vector<float> out(std::size_t{n} * stride, 9.0f);
                std::vector<float> tail = tail0;
                form.ops->overlapAddStrided(n, out.data(), stride, y.data(), tail.data(), scale);
                for (std::uint32_t t = 0; t < n; ++t) {
                    const float want = scale * y[t] + tail0[t];
                    ASSERT_EQ(out[std::size_t{t} * stride], want) << form.name << " frame " << t;
                    ASSERT_EQ(tail[t], scale * y[n + t]) << form.name;
                    for (std::uint32_t k = 1; k < stride; ++k) {
                        ASSERT_EQ(out[std::size_t{t} * stride + k], 9.0f) << form.name;
                    }
                }
                outs.push_back(out);
            }
            EXPECT_EQ(outs[0], outs[1]);
        }
    }
}

}  // namespace
