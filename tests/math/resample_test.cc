#include "math/resample.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "math/fir_fast_convolver.h"
#include "math/sinc_low_pass.h"
#include "slib/exceptions.h"

namespace {

using hcml::GenericVector;

struct PlanCase {
    double from, to, width;
    std::uint32_t up, down, halfLength;
    double cutoff;
    std::uint32_t transformSize, blockSize;
    std::uint32_t inLength, outLength;
};

const PlanCase kPlans[] = {
    {44100, 48000, 1200, 160, 147, 11760, 20850, 65536, 42015, 1000, 1089},
    {48000, 48000, 1200, 1, 1, 80, 22800, 16384, 16223, 1000, 1000},
    {96000, 48000, 2400, 1, 2, 80, 21600, 16384, 16223, 1000, 500},
    {48000, 44100, 1200, 147, 160, 11760, 20850, 65536, 42015, 1089, 1001},
};

TEST(Resample, PlansAndOutputLengths) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const hcml::ResamplePlan plan = hcml::planResampling(c.from, c.to, c.width);
        EXPECT_EQ(plan.up, c.up);
        EXPECT_EQ(plan.down, c.down);
        EXPECT_EQ(plan.upsampledRate, c.from * c.up);
        EXPECT_EQ(plan.halfLength, c.halfLength);
        EXPECT_EQ(plan.cutoff, c.cutoff);

        // The streaming filter these give (the delay is h + its block size).
        hcml::SincLowPassFilter filter;
        hcml::initSincLowPass(plan.halfLength, filter, plan.upsampledRate);
        hcml::designSincLowPass(filter, static_cast<float>(plan.cutoff));
        hcml::FIRFastConvolverFilter convolver;
        convolver.setup(filter, 10000);
        EXPECT_EQ(convolver.getTransformSize(), c.transformSize);
        EXPECT_EQ(convolver.getBlockSize(), c.blockSize);

        GenericVector<float> in(c.inLength);
        for (float& v : in) {
            v = 0.25f;
        }
        GenericVector<float> out;
        hcml::resampleSignal(in, out, c.from, c.to, c.width);
        EXPECT_EQ(out.getLength(), c.outLength);
    }
    // 44.1 kHz to 48 kHz: the delay is h + block size.
    const hcml::ResamplePlan plan = hcml::planResampling(44100, 48000, 1200);
    EXPECT_EQ(plan.halfLength + 42015u, 53775u);
}

// A 1 kHz sine at 44.1 kHz comes out as the same sine at 48 kHz, aligned in
// time, with everything else at least 60 dB down.
TEST(Resample, SineFrom44100To48000) {
    const std::uint32_t length = 4410;  // 100 ms
    GenericVector<float> in(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        in[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 44100.0));
    }
    GenericVector<float> out;
    hcml::resampleSignal(in, out, 44100, 48000, 1200);
    ASSERT_EQ(out.getLength(), 4800u);
    // Away from the ends, where the filter sees the signal's start and stop.
    double error = 0;
    double signal = 0;
    for (std::uint32_t n = 200; n < 4600; ++n) {
        const double expected = std::sin(2 * M_PI * 1000.0 * n / 48000.0);
        error += (out[n] - expected) * (out[n] - expected);
        signal += expected * expected;
    }
    EXPECT_LT(10 * std::log10(error / signal), -60.0);
}

TEST(Resample, ConstantInputKeepsItsLevel) {
    struct Case {
        double from, to, width;
    };
    for (const Case& c : {Case{44100, 48000, 1200}, Case{96000, 48000, 2400}, Case{48000, 48000, 1200}}) {
        SCOPED_TRACE(c.from);
        GenericVector<float> in(2000);
        for (float& v : in) {
            v = 1.0f;
        }
        GenericVector<float> out;
        hcml::resampleSignal(in, out, c.from, c.to, c.width);
        const std::uint32_t margin = out.getLength() / 10;
        for (std::uint32_t n = margin; n + margin < out.getLength(); ++n) {
            ASSERT_NEAR(out[n], 1.0f, 1e-3) << n;
        }
    }
}

TEST(Resample, EmptyInputGivesEmptyOutput) {
    GenericVector<float> in;
    GenericVector<float> out(5);
    hcml::resampleSignal(in, out, 44100, 48000, 1200);
    EXPECT_EQ(out.getLength(), 0u);
}

// Refusals leave the output as it was.
TEST(Resample, Refusals) {
    struct Case {
        double from, to, width;
        const char* message;
        bool badState;
    };
    const Case cases[] = {
        {8000, 8000, 4000, "The sinc cutoff is not positive. Please increase the sinc truncation.",
         true},
        {44100, 48000, 0, "The transition width of a resampling must be positive.", false},
        {44100, 48000, -5, "The transition width of a resampling must be positive.", false},
        {44100, 48000, NAN, "The transition width of a resampling must be positive.", false},
        {0.4, 48000, 100, "The sample rates of a resampling must lie between 1 Hz and 2147483647 Hz.",
         false},
        {44100, 0, 100, "The sample rates of a resampling must lie between 1 Hz and 2147483647 Hz.",
         false},
        {44100, 1e12, 100, "The sample rates of a resampling must lie between 1 Hz and 2147483647 Hz.",
         false},
        {44100, 48001, 1e-3,
         "The transition width of a resampling is too narrow for its sample rates.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GenericVector<float> in(10);
        GenericVector<float> out(3);
        out[0] = 7.0f;
        try {
            hcml::resampleSignal(in, out, c.from, c.to, c.width);
            ADD_FAILURE() << "no exception";
        } catch (const slib::BadStateException& e) {
            EXPECT_TRUE(c.badState);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const slib::BadParameterException& e) {
            EXPECT_FALSE(c.badState);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(out.getLength(), 3u);
        EXPECT_EQ(out[0], 7.0f);
    }
}

}  // namespace
