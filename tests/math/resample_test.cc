/*
 * Checks sample rate conversion by the rational factor up / down with a windowed-sinc low-pass.
 * The tests compare the planned numbers with a table, then the converted signals with ideal sines,
 * constant levels and a slow reference that builds the same filter from the same plan. Further
 * cases cover refused parameters, the run time for awkward rates, and batches that must equal
 * separate conversions.
 */
#include "math/resample.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/fir_fast_convolver.h"
#include "math/sinc_low_pass.h"
#include "slib/exceptions.h"

namespace {

using hcml::GenericVector;

// Rates, width and cutoff are in Hz, halfLength is in samples at the upsampled rate, and inLength
// and outLength count samples at the input and output rates.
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
    // The filter reaches 11760 / 147 = 80 output samples to each side, so skipping 200 at both
    // ends leaves only samples that see the sine throughout.
    for (std::uint32_t n = 200; n < 4600; ++n) {
        const double expected = std::sin(2 * M_PI * 1000.0 * n / 48000.0);
        error += (out[n] - expected) * (out[n] - expected);
        signal += expected * expected;
    }
    // Compares energies, so -60 dB means an error energy below one millionth of the signal's.
    EXPECT_LT(10 * std::log10(error / signal), -60.0);
}

TEST(Resample, ConstantInputKeepsItsLevel) {
    struct Case {
        double from, to, width;
    };
    for (const Case& c :
         {Case{44100, 48000, 1200}, Case{96000, 48000, 2400}, Case{48000, 48000, 1200}}) {
        SCOPED_TRACE(c.from);
        GenericVector<float> in(2000);
        for (float& v : in) {
            v = 1.0f;
        }
        GenericVector<float> out;
        hcml::resampleSignal(in, out, c.from, c.to, c.width);
        // A tenth is more than the filter's reach in each case: for 96000 to 48000 Hz the output
        // has 1000 samples, the margin is 100 and the reach is 80 / 2 = 40.
        const std::uint32_t margin = out.getLength() / 10;
        for (std::uint32_t n = margin; n + margin < out.getLength(); ++n) {
            ASSERT_NEAR(out[n], 1.0f, 1e-3) << n;
        }
    }
}

TEST(Resample, EmptyInputGivesEmptyOutput) {
    GenericVector<float> in;
    // Starts with five elements, so the test sees the output being emptied and not merely left
    // empty.
    GenericVector<float> out(5);
    hcml::resampleSignal(in, out, 44100, 48000, 1200);
    EXPECT_EQ(out.getLength(), 0u);
}

// Refusals leave the output as it was.
TEST(Resample, Refusals) {
    struct Case {
        double from, to, width;
        const char* message;
        // Selects the expected exception type: BadStateException when true, BadParameterException
        // when false.
        bool badState;
    };
    // In the first case the cutoff is 8000 / 2 - 4000 = 0, which is already refused. NaN is turned
    // down along with zero and negative widths. The messages print six significant digits, so
    // 768000.6 appears as 768001. In the last case 44100 and 48001 share no factor, and a width of
    // 0.1 Hz would need a half length of about 4.2e10.
    const Case cases[] = {
        {8000, 8000, 4000, "The sinc cutoff is not positive. Please increase the sinc truncation.",
         true},
        {44100, 48000, 0, "The transition width of a resampling must be positive.", false},
        {44100, 48000, -5, "The transition width of a resampling must be positive.", false},
        {44100, 48000, NAN, "The transition width of a resampling must be positive.", false},
        {0.4, 48000, 100,
         "Cannot resample from 0.4 Hz to 48000 Hz: sample rates must lie between 8000 Hz and "
         "768000 Hz.",
         false},
        {44100, 0, 100,
         "Cannot resample from 44100 Hz to 0 Hz: sample rates must lie between 8000 Hz and "
         "768000 Hz.",
         false},
        {44100, 1e12, 100,
         "Cannot resample from 44100 Hz to 1e+12 Hz: sample rates must lie between 8000 Hz "
         "and 768000 Hz.",
         false},
        {44100, 7, 1,
         "Cannot resample from 44100 Hz to 7 Hz: sample rates must lie between 8000 Hz and "
         "768000 Hz.",
         false},
        {7999.4, 48000, 100,
         "Cannot resample from 7999.4 Hz to 48000 Hz: sample rates must lie between 8000 Hz "
         "and 768000 Hz.",
         false},
        {44100, 768000.6, 100,
         "Cannot resample from 44100 Hz to 768001 Hz: sample rates must lie between 8000 "
         "Hz and 768000 Hz.",
         false},
        {44100, 48001, 1e-1,
         "The transition width of a resampling is too narrow for its sample rates.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GenericVector<float> in(10);
        GenericVector<float> out(3);
        // A marker value: together with the length of 3, it shows that a refused call wrote
        // nothing.
        out[0] = 7.0f;
        try {
            hcml::resampleSignal(in, out, c.from, c.to, c.width);
            ADD_FAILURE() << "no exception";
        } catch (const slib::BadStateException& e) {
            // Each handler also checks the flag, so the right message carried by the wrong
            // exception type still fails.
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

// The conversion written out plainly: zero-stuffed input times U, filtered
// by every tap of the normalised windowed sinc at the upsampled rate, every
// D-th sample kept, in double precision.
std::vector<double> directReference(const GenericVector<float>& in, double from, double to,
                                    double width) {
    const hcml::ResamplePlan plan = hcml::planResampling(from, to, width);
    const std::int64_t h = static_cast<std::int64_t>(plan.halfLength);
    const std::int64_t n = 2 * h;
    // The cutoff as an angle per sample at the upsampled rate, which is the rate at which the taps
    // are spaced.
    const double w = 2 * M_PI * plan.cutoff / plan.upsampledRate;
    std::vector<double> taps(static_cast<std::size_t>(n + 1));
    double sum = 0;
    for (std::int64_t k = 0; k <= n; ++k) {
        const double b = static_cast<double>(k - h);
        // theta runs from 0 to 2 pi over the taps, so the Blackman window is 0.42 - 0.5 + 0.08 = 0
        // at both ends and 0.42 + 0.5 + 0.08 = 1 in the middle.
        const double theta = 2 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        // At the centre b is zero and sin(w * b) / b would be 0 / 0, so its limit w is used
        // instead.
        taps[k] = (k == h ? w : std::sin(w * b) / b) *
                  (0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2 * theta));
        sum += taps[k];
    }
    const std::int64_t up = plan.up;
    const std::int64_t length = in.getLength();
    // Rounds the quotient up: 300 samples at 160 / 147 give 48000 / 147 = 326.5, hence 327.
    const std::int64_t outLength = (up * length + plan.down - 1) / plan.down;
    std::vector<double> out(static_cast<std::size_t>(outLength));
    for (std::int64_t m = 0; m < outLength; ++m) {
        // Adding h cancels the delay of the symmetric filter, so output m lies at the same time as
        // input position m * down / up.
        const std::int64_t p = m * plan.down + h;
        double acc = 0;
        for (std::int64_t k = 0; k <= n; ++k) {
            const std::int64_t j = p - k;
            // Only multiples of up carry an input sample; the others are stuffed zeros, and
            // positions outside the input count as silence. Dividing by sum gives the filter unit
            // gain, and multiplying by up restores the level that the zeros dilute.
            if (j >= 0 && j % up == 0 && j / up < length)
                acc += taps[k] / sum * up * in[static_cast<std::uint32_t>(j / up)];
        }
        out[m] = acc;
    }
    return out;
}

TEST(Resample, MatchesTheDirectConversion) {
    struct Case {
        double from, to, width;
    };
    for (const Case& c :
         {Case{44100, 48000, 1200}, Case{48000, 44100, 1102.5}, Case{96000, 48000, 2400},
          Case{48000, 32000, 800}, Case{48000, 48000, 1200}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Kept short because the reference costs outputs times taps, for the first case 327 *
        // 23521 or about 7.7 million steps. The ends are compared too, since the reference treats
        // them in the same way.
        GenericVector<float> in(300);
        std::uint32_t state = 12345;
        for (float& v : in) {
            // A fixed generator that relies on unsigned wraparound, so the noise is the same on
            // each run. The top 24 bits divided by 2^23 lie in [0, 2), and subtracting 1 gives
            // [-1, 1) without rounding in float.
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        }
        GenericVector<float> out;
        hcml::resampleSignal(in, out, c.from, c.to, c.width);
        const std::vector<double> expected = directReference(in, c.from, c.to, c.width);
        ASSERT_EQ(out.getLength(), expected.size());
        // Each output is normalised by its own phase's taps rather than by
        // all of them, which for these filters agrees to far below the
        // float output's own rounding.
        for (std::uint32_t m = 0; m < out.getLength(); ++m)
            ASSERT_NEAR(out[m], expected[m], 1e-6) << m;
    }
}

// Rates whose ratio reduces to nothing small (44101 / 48000 has U = 44101)
// cost no more than common ones: the work follows the output length and the
// taps per output, never U.
TEST(Resample, CoprimeRatesCostNoMoreThanCommonOnes) {
    GenericVector<float> in(48000);
    for (std::uint32_t i = 0; i < in.getLength(); ++i)
        in[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    GenericVector<float> out;
    const auto start = std::chrono::steady_clock::now();
    // By the plan's formula the half length is 2 * 48000 * 44101 / 1102.525 = 3840000. Only one
    // tap in 44101 meets an input sample, though, so an output needs about 174 of the 7.68
    // million.
    hcml::resampleSignal(in, out, 48000, 44101, 0.025 * 44101);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A loose wall-clock bound, meant to catch work that grows with U and not to measure speed.
    EXPECT_LT(seconds, 10.0);
    ASSERT_EQ(out.getLength(), 44101u);
    double error = 0;
    double signal = 0;
    for (std::uint32_t n = 2000; n + 2000 < out.getLength(); ++n) {
        const double expected = std::sin(2 * M_PI * 1000.0 * n / 44101.0);
        error += (out[n] - expected) * (out[n] - expected);
        signal += expected * expected;
    }
    EXPECT_LT(10 * std::log10(error / signal), -60.0);
}

TEST(Resample, SignalsResampledTogetherMatchOneByOne) {
    GenericVector<float> a(500), b(500);
    // A smooth sine beside a train of single pulses: any mixing between the two signals would be
    // plain in either output.
    for (std::uint32_t i = 0; i < 500; ++i) {
        a[i] = static_cast<float>(std::sin(i * 0.05));
        b[i] = i % 7 == 0 ? 1.0f : 0.0f;
    }
    GenericVector<float> outA, outB, singleA, singleB;
    const GenericVector<float>* const inputs[] = {&a, &b};
    GenericVector<float>* const outputs[] = {&outA, &outB};
    hcml::resampleSignals(inputs, outputs, 2, 48000, 44100, 1102.5);
    hcml::resampleSignal(a, singleA, 48000, 44100, 1102.5);
    hcml::resampleSignal(b, singleB, 48000, 44100, 1102.5);
    ASSERT_EQ(outA.getLength(), singleA.getLength());
    for (std::uint32_t i = 0; i < outA.getLength(); ++i) {
        // Exact equality is required: converting signals together must not change even the
        // rounding.
        EXPECT_EQ(outA[i], singleA[i]);
        EXPECT_EQ(outB[i], singleB[i]);
    }
    // One sample short of a, which is enough for the batch to be refused, as its inputs must have
    // equal lengths.
    GenericVector<float> shorter(499);
    const GenericVector<float>* const unequal[] = {&a, &shorter};
    EXPECT_THROW(hcml::resampleSignals(unequal, outputs, 2, 48000, 44100, 1102.5),
                 slib::BadParameterException);
}

}  // namespace
