#include "math/fir_fast_convolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/sinc_low_pass.h"
#include "slib/exceptions.h"
#include "support/random_values.h"

namespace {

using hcml::FIRFastConvolver;
using hcml::FIRFastConvolverFilter;
using hcml::GenericVector;

GenericVector<float> randomTaps(std::uint32_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    GenericVector<float> taps(n);
    for (float& t : taps) {
        t = dist(rng);
    }
    return taps;
}

// Direct linear convolution of x with the reversed taps, in double precision:
// y[n] = sum_j x[n - j] taps[L - 1 - j].
std::vector<double> directConvolution(const std::vector<float>& x, const GenericVector<float>& taps,
                                      std::size_t outLength) {
    const std::size_t L = taps.getLength();
    std::vector<double> y(outLength, 0.0);
    for (std::size_t n = 0; n < outLength; ++n) {
        double acc = 0.0;
        const std::size_t first = n + 1 >= L ? 0 : L - 1 - n;
        for (std::size_t j = first; j < L; ++j) {
            const std::size_t index = n + j + 1 - L;  // n - (L - 1 - j)
            if (index < x.size()) {
                acc += static_cast<double>(x[index]) * taps[static_cast<std::uint32_t>(j)];
            }
        }
        y[n] = acc;
    }
    return y;
}

double tapMagnitude(const GenericVector<float>& taps) {
    double sum = 0;
    for (float t : taps) {
        sum += std::fabs(t);
    }
    return sum;
}

std::uint32_t powerOfTwoAbove(std::uint64_t x) {
    std::uint32_t n = 1;
    while (n <= x) {
        n <<= 1;
    }
    return n;
}

struct ConvolverCase {
    std::uint32_t taps;
    std::uint32_t maxBlock;
};

class ConvolverAgainstDirect : public testing::TestWithParam<ConvolverCase> {};

// Blocks of exactly the block size give the linear convolution of the stream;
// a shorter last block is zero-padded.
TEST_P(ConvolverAgainstDirect, MatchesDirectDoublePrecisionConvolution) {
    const ConvolverCase c = GetParam();
    const GenericVector<float> taps = randomTaps(c.taps, c.taps);
    FIRFastConvolver convolver;
    convolver.setupTaps(taps, c.maxBlock);

    const std::uint32_t expectedN =
        powerOfTwoAbove(std::uint64_t{c.taps} + std::max(c.taps, c.maxBlock) - 1);
    ASSERT_EQ(convolver.getTransformSize(), expectedN);
    const std::uint32_t block = convolver.getBlockSize();
    ASSERT_EQ(block, expectedN - c.taps);
    ASSERT_GE(block, std::max(c.taps, c.maxBlock));

    const std::uint32_t fullBlocks = std::max<std::uint32_t>(3, 3000 / block);
    const std::uint32_t lastBlock = std::max<std::uint32_t>(1, block / 2);
    const std::vector<float> x =
        qvtest::uniformValues<float>(std::size_t{fullBlocks} * block + lastBlock, 5);

    std::vector<float> y;
    GenericVector<float> in;
    GenericVector<float> out;
    for (std::size_t start = 0; start < x.size(); start += block) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(block, x.size() - start));
        in.resize(length);
        std::copy(x.begin() + start, x.begin() + start + length, in.begin());
        convolver.process(in, out);
        ASSERT_EQ(out.getLength(), block);
        y.insert(y.end(), out.begin(), out.end());
    }
    const std::vector<double> reference = directConvolution(x, taps, y.size());
    const double tolerance = 2e-6 * tapMagnitude(taps);
    double worst = 0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        worst = std::max(worst, std::fabs(y[n] - reference[n]));
    }
    EXPECT_LT(worst, tolerance);
}

INSTANTIATE_TEST_SUITE_P(LengthsAndBlocks, ConvolverAgainstDirect,
                         testing::Values(ConvolverCase{1, 1}, ConvolverCase{161, 1},
                                         ConvolverCase{1000, 1}, ConvolverCase{1, 10000},
                                         ConvolverCase{161, 10000}, ConvolverCase{1000, 10000}));

TEST(FIRFastConvolver, SizesForTheSincFilterOf161Taps) {
    // The 48 kHz design of 161 taps with blocks of up to 10000 samples.
    FIRFastConvolver convolver;
    convolver.setupTaps(randomTaps(161, 1), 10000);
    EXPECT_EQ(convolver.getTransformSize(), 16384u);
    EXPECT_EQ(convolver.getBlockSize(), 16223u);
    EXPECT_EQ(convolver.getTapCount(), 161u);
}

TEST(FIRFastConvolver, ClearTailStartsFromSilence) {
    const GenericVector<float> taps = randomTaps(50, 2);
    FIRFastConvolver convolver;
    convolver.setupTaps(taps, 60);
    const std::uint32_t block = convolver.getBlockSize();
    GenericVector<float> in(block);
    const std::vector<float> x = qvtest::uniformValues<float>(block, 3);
    std::copy(x.begin(), x.end(), in.begin());
    GenericVector<float> first;
    convolver.process(in, first);
    GenericVector<float> second;
    convolver.process(in, second);  // carries the first block's tail
    convolver.clearTail();
    GenericVector<float> third;
    convolver.process(in, third);
    bool differs = false;
    for (std::uint32_t i = 0; i < block; ++i) {
        EXPECT_EQ(third[i], first[i]) << i;
        differs = differs || second[i] != first[i];
    }
    EXPECT_TRUE(differs);
}

TEST(FIRFastConvolver, RefusesMisuse) {
    FIRFastConvolver convolver;
    GenericVector<float> in(4);
    GenericVector<float> out;
    EXPECT_THROW(convolver.process(in, out), slib::BadStateException);
    EXPECT_THROW(convolver.setupTaps(GenericVector<float>(), 100), slib::BadParameterException);
    convolver.setupTaps(randomTaps(3, 1), 4);
    GenericVector<float> tooLong(convolver.getBlockSize() + 1);
    EXPECT_THROW(convolver.process(tooLong, out), slib::BadParameterException);
}

TEST(FIRFastConvolver, SetupFromASincDesignUsesItsTaps) {
    hcml::SincLowPassFilter filter;
    hcml::initSincLowPass(80, filter, 48000.0);
    hcml::designSincLowPass(filter, 22800.0f);
    FIRFastConvolver convolver;
    convolver.setup(filter, 10000);
    EXPECT_EQ(convolver.getTapCount(), 161u);
    EXPECT_EQ(convolver.getBlockSize(), 16223u);
    // An impulse comes back as the (symmetric) taps.
    GenericVector<float> in(1);
    in[0] = 1.0f;
    GenericVector<float> out;
    convolver.process(in, out);
    for (std::uint32_t i = 0; i < 161; ++i) {
        EXPECT_NEAR(out[i], filter.taps[i], 1e-6) << i;
    }
}

// Feeds `samples` samples of a random signal through the set-up filter and
// checks each output against the direct convolution with taps, one block late.
void expectStreamsTheConvolution(FIRFastConvolverFilter& filter, const GenericVector<float>& taps,
                                 std::size_t samples) {
    const std::uint32_t block = filter.getBlockSize();
    const std::vector<float> x = qvtest::uniformValues<float>(samples, 6);
    const std::vector<double> reference = directConvolution(x, taps, x.size());
    const double tolerance = 2e-6 * tapMagnitude(taps);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float y = filter.filterSample(x[n]);
        const double expected = n < block ? 0.0 : reference[n - block];
        ASSERT_NEAR(y, expected, tolerance) << n;
    }
}

// The streaming filter returns the convolution delayed by one block.
TEST(FIRFastConvolverFilter, FilterSampleIsTheConvolutionOneBlockLate) {
    const GenericVector<float> taps = randomTaps(161, 4);
    FIRFastConvolverFilter filter;
    filter.setupTaps(taps, 100);
    expectStreamsTheConvolution(filter, taps, 4 * filter.getBlockSize() + 17);
}

// A reset zeroes the pending output and restarts the block, but the tail of
// the last processed block stays and reaches into the next result.
TEST(FIRFastConvolverFilter, ResetKeepsTheTail) {
    GenericVector<float> taps(2);
    taps[0] = 1.0f;
    taps[1] = 1.0f;  // y[n] = x[n] + x[n - 1]: one sample of tail
    FIRFastConvolverFilter filter;
    filter.setupTaps(taps, 2);
    const std::uint32_t block = filter.getBlockSize();
    for (std::uint32_t i = 0; i < block; ++i) {
        filter.filterSample(i + 1.0f);  // collects one block
    }
    EXPECT_EQ(filter.filterSample(0.0f), 1.0f);  // processes it: output is x[0]
    filter.reset();
    for (std::uint32_t i = 0; i < block; ++i) {
        EXPECT_EQ(filter.filterSample(0.0f), 0.0f) << i;  // output was zeroed
    }
    // The first block after the reset starts with the old block's tail: the
    // last sample of the block before the reset.
    EXPECT_NEAR(filter.filterSample(0.0f), static_cast<float>(block), 1e-4);
}

// Set-up through a reference to the convolver still prepares the streaming
// state for the new block size, whichever entry point is used: a filter set
// up once for short blocks and again, through the base, for long ones must
// stream the long blocks correctly.
TEST(FIRFastConvolverFilter, SetUpThroughTheBaseSizesTheStreamingBuffers) {
    const GenericVector<float> taps = randomTaps(161, 4);
    hcml::SincLowPassFilter design;
    hcml::initSincLowPass(80, design, 48000.0);
    hcml::designSincLowPass(design, 12000.0f);
    FIRFastConvolverFilter filter;
    filter.setupTaps(randomTaps(3, 1), 4);
    const std::uint32_t shortBlock = filter.getBlockSize();

    struct Case {
        const char* entry;
        void (*setUp)(FIRFastConvolver&, const GenericVector<float>&,
                      const hcml::SincLowPassFilter&);
        bool fromDesign;
    };
    const Case cases[] = {
        {"setupTaps",
         [](FIRFastConvolver& c, const GenericVector<float>& t, const hcml::SincLowPassFilter&) {
             c.setupTaps(t, 1000);
         },
         false},
        {"setup",
         [](FIRFastConvolver& c, const GenericVector<float>&, const hcml::SincLowPassFilter& d) {
             c.setup(d, 1000);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        FIRFastConvolver& base = filter;
        c.setUp(base, taps, design);
        ASSERT_GT(filter.getBlockSize(), shortBlock);
        expectStreamsTheConvolution(filter, c.fromDesign ? design.taps : taps,
                                    2 * filter.getBlockSize() + 5);
        filter.setupTaps(randomTaps(3, 1), 4);  // back to short blocks
    }
}

}  // namespace
