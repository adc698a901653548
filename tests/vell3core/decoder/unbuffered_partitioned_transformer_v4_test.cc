#include "vell3core/decoder/unbuffered_partitioned_transformer_v4.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_test_helpers.h"
#include "math/bus.h"

namespace {

using decodertest::directConvolution;
using decodertest::dualBandTransform;
using decodertest::randomBlock;
using decodertest::randomTransform;
using decodertest::Transform;
using vell3::UnbufferedPartitionedTransformer_v4;

constexpr float kThreshold = 1e-8f;

std::vector<float> run(UnbufferedPartitionedTransformer_v4& t,
                       const hcml::GenericMatrix<float>& input) {
    hcml::GenericMatrix<float> out;
    t.processInterleaved(input, out);
    return std::vector<float>(out.begin(), out.end());
}

// Largest error relative to the reference's peak.
double relativeError(const std::vector<float>& got, const std::vector<double>& want) {
    double peak = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::fabs(want[i]));
        error = std::max(error, std::fabs(got[i] - want[i]));
    }
    return peak == 0.0 ? error : error / peak;
}

// The partitioned convolution equals the direct convolution of the window
// for every shape the decoder meets: gain matrices, windows shorter and
// equal to the filter, windows that wrap, block sizes that are and are not
// powers of two. Both vector forms give the same samples.
TEST(UnbufferedPartitionedTransformer, EqualsDirectConvolutionInBothForms) {
    const std::uint32_t length = 2048;
    for (std::uint32_t width : {1u, 1000u, 2048u}) {
        for (std::uint32_t start : {0u, 1900u}) {
            for (std::uint32_t block : {128u, 130u, 256u, 375u}) {
                SCOPED_TRACE("width " + std::to_string(width) + " start " + std::to_string(start) +
                             " block " + std::to_string(block));
                const Transform transform =
                    randomTransform(48000.0, start, width, length, 2, 3, width + start + block);
                const std::uint32_t blocks = (width + 2 * block) / block + 1;
                const auto input = randomBlock(blocks * block, 2, 7);
                const std::vector<double> want = directConvolution(transform, input);

                std::vector<std::vector<float>> forms;
                for (bool sse : {false, true}) {
                    UnbufferedPartitionedTransformer_v4 t;
                    t.setVectorFormForTesting(sse);
                    t.setUp(transform, kThreshold, block);
                    EXPECT_EQ(t.isFrequencyDomain(), width != 1);
                    forms.push_back(run(t, input));
                    EXPECT_LT(relativeError(forms.back(), want), 1e-5) << (sse ? "sse" : "scalar");
                }
                EXPECT_EQ(forms[0], forms[1]);
            }
        }
    }
}

// Sizes: N is twice the power of two not below the block, P covers the
// width, and the start latency counts the window's part before time zero.
TEST(UnbufferedPartitionedTransformer, SizesAndStartLatency) {
    struct Case {
        std::uint32_t width, start, block;
        std::uint32_t dft, partitions, latency;
    };
    const Case cases[] = {
        {2048, 0, 128, 256, 16, 0}, {2048, 1900, 130, 512, 16, 148},
        {1000, 0, 256, 512, 4, 0},  {1000, 1900, 375, 1024, 3, 148},
        {2, 1023, 512, 1024, 1, 0}, {2, 1024, 512, 1024, 1, 1024},
        {1, 1900, 256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.start) + "/" +
                     std::to_string(c.block));
        UnbufferedPartitionedTransformer_v4 t;
        t.setUp(randomTransform(44100.0, c.start, c.width, 2048, 1, 1, 1), kThreshold, c.block);
        EXPECT_EQ(t.getDftSize(), c.dft);
        EXPECT_EQ(t.getPartitionCount(), c.partitions);
        EXPECT_EQ(t.getStartLatency(), c.latency);
        EXPECT_EQ(t.getBlockSize(), c.block);
        EXPECT_EQ(t.getSampleRate(), 44100.0);
    }
}

// A window that starts at 1900 of 2048 plays taps 1900..2047 first, then
// 0..: an impulse reproduces exactly that order.
TEST(UnbufferedPartitionedTransformer, WrappedWindowPlaysTheTailFirst) {
    Transform transform = randomTransform(48000.0, 1900, 2048, 2048, 1, 1, 3);
    UnbufferedPartitionedTransformer_v4 t;
    t.setUp(transform, kThreshold, 256);
    hcml::GenericMatrix<float> impulse(256 * 9, 1);
    std::fill(impulse.begin(), impulse.end(), 0.0f);
    impulse(0, 0) = 1.0f;
    const std::vector<float> out = run(t, impulse);
    for (std::uint32_t k = 0; k < 2048; ++k) {
        ASSERT_NEAR(out[k], transform.filters[0][(1900 + k) % 2048], 1e-6) << k;
    }
}

// The silence threshold: a gain of 5e-9 is dropped, 2e-8 stays; in
// frequency-domain mode a partition whose taps are all below 1e-8 is not
// stored (and so costs nothing).
TEST(UnbufferedPartitionedTransformer, DropsGainsAndPartitionsBelowTheThreshold) {
    Transform gains = randomTransform(48000.0, 0, 1, 4, 4, 2, 5);
    gains.filters(1, 0)[0] = 5e-9f;
    gains.filters(2, 1)[0] = 2e-8f;
    UnbufferedPartitionedTransformer_v4 t;
    t.setUp(gains, kThreshold, 16);
    const auto input = randomBlock(32, 4, 9);
    const std::vector<float> out = run(t, input);
    for (std::uint32_t f = 0; f < 32; ++f) {
        for (std::uint32_t j = 0; j < 2; ++j) {
            double want = 0.0;
            for (std::uint32_t i = 0; i < 4; ++i) {
                if (i == 1 && j == 0) {
                    continue;  // dropped
                }
                want += double{gains.filters(i, j)[0]} * input(f, i);
            }
            ASSERT_NEAR(out[f * 2 + j], want, 1e-6) << f << "," << j;
        }
    }
    // Alone on its input, the dropped gain leaves its output silent, while
    // the gain just above the threshold still passes.
    for (std::uint32_t row : {1u, 2u}) {
        auto lone = randomBlock(32, 4, 11);
        std::fill(lone.begin(), lone.end(), 0.0f);
        for (std::uint32_t f = 0; f < 32; ++f) {
            lone(f, row) = 1.0f;
        }
        const std::vector<float> alone = run(t, lone);
        for (std::uint32_t f = 0; f < 32; ++f) {
            if (row == 1) {
                ASSERT_EQ(alone[f * 2], 0.0f) << f;
            } else {
                ASSERT_FLOAT_EQ(alone[f * 2 + 1], 2e-8f) << f;
            }
        }
    }

    Transform quiet = randomTransform(48000.0, 0, 1000, 1024, 2, 2, 6);
    for (std::uint32_t k = 256; k < 1000; ++k) {
        quiet.filters(0, 1)[k] *= 0.9e-8f;  // below the threshold after the first block
    }
    t.setUp(quiet, kThreshold, 256);
    EXPECT_EQ(t.getPartitionCount(), 4u);
    EXPECT_EQ(t.getStoredSpectrumCount(), 4u * 4u - 3u);
    const auto in2 = randomBlock(256 * 6, 2, 10);
    std::vector<double> want = directConvolution(quiet, in2);
    EXPECT_LT(relativeError(run(t, in2), want), 1e-5);
}

// Calls are unbuffered: two calls of two blocks equal one call of four, and
// the planar form equals the interleaved one.
TEST(UnbufferedPartitionedTransformer, SplitCallsAndPlanarInputGiveTheSameSamples) {
    const Transform transform = randomTransform(48000.0, 1900, 1000, 2048, 3, 2, 11);
    const auto input = randomBlock(4 * 130, 3, 12);

    UnbufferedPartitionedTransformer_v4 whole;
    whole.setUp(transform, kThreshold, 130);
    const std::vector<float> once = run(whole, input);

    UnbufferedPartitionedTransformer_v4 split;
    split.setUp(transform, kThreshold, 130);
    hcml::GenericMatrix<float> first(260, 3);
    hcml::GenericMatrix<float> second(260, 3);
    std::copy(input.begin(), input.begin() + 260 * 3, first.begin());
    std::copy(input.begin() + 260 * 3, input.end(), second.begin());
    std::vector<float> twice = run(split, first);
    const std::vector<float> rest = run(split, second);
    twice.insert(twice.end(), rest.begin(), rest.end());
    EXPECT_EQ(once, twice);

    UnbufferedPartitionedTransformer_v4 planar;
    planar.setUp(transform, kThreshold, 130);
    hcml::ac::Bus bus;
    bus.resize(4 * 130, 3);
    for (std::uint32_t f = 0; f < 4 * 130; ++f) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            bus.channels[c][f] = input(f, c);
        }
    }
    std::vector<float> planarOut(4 * 130 * 2);
    planar.processPlanar(bus, planarOut.data());
    EXPECT_EQ(once, planarOut);
}

// A steady input (the anti-denormal offsets of a silent field) repeats the
// last output once the input has been the same for P + 2 blocks, and the
// samples stay those of computing every block, through changes of the input
// and back, in both vector forms.
TEST(UnbufferedPartitionedTransformer, SteadyInputRepeatsTheLastOutputExactly) {
    struct Case {
        std::uint32_t width, start, block;
    };
    const Case cases[] = {{1000, 0, 128}, {2048, 1900, 256}, {300, 0, 375}, {1000, 1900, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " block " + std::to_string(c.block));
        const std::uint32_t channels = 3;
        const Transform transform =
            randomTransform(48000.0, c.start, c.width, 2048, channels, 2, c.width + c.block);
        const std::uint32_t partitions = (c.width + c.block - 1) / c.block;
        // Segments of blocks: steady quiet patterns of two levels, a loud
        // random block between them, and a steady pattern too short to repeat.
        const std::uint32_t steady = partitions + 5;
        const std::uint32_t shortSteady = partitions + 1;
        const std::vector<std::pair<float, std::uint32_t>> segments = {
            {5e-8f, steady},      {0.0f, 1},       {5e-8f, steady}, {2.5e-8f, steady}, {0.0f, 1},
            {5e-8f, shortSteady}, {-5e-8f, steady}};
        std::uint32_t blocks = 0;
        std::uint64_t wantRepeated = 0;
        for (const auto& [level, count] : segments) {
            blocks += count;
            if (level != 0.0f && count > partitions + 1) {
                wantRepeated += count - partitions - 1;
            }
        }
        hcml::GenericMatrix<float> input(blocks * c.block, channels);
        const auto loud = randomBlock(c.block, channels, 5);
        std::uint32_t frame = 0;
        for (const auto& [level, count] : segments) {
            for (std::uint32_t b = 0; b < count; ++b, frame += c.block) {
                for (std::uint32_t t = 0; t < c.block; ++t) {
                    for (std::uint32_t ch = 0; ch < channels; ++ch) {
                        const float offset = t % 32 == 0 ? level : t % 32 == 16 ? -level : 0.0f;
                        input(frame + t, ch) = level == 0.0f ? loud(t, ch) : offset;
                    }
                }
            }
        }
        for (bool sse : {false, true}) {
            UnbufferedPartitionedTransformer_v4 skipping;
            skipping.setVectorFormForTesting(sse);
            skipping.setUp(transform, kThreshold, c.block);
            UnbufferedPartitionedTransformer_v4 computing;
            computing.setVectorFormForTesting(sse);
            computing.setUp(transform, kThreshold, c.block);
            computing.computeEveryBlockForTesting();
            // Block by block, as the decoder stage calls it, and all at once.
            std::vector<float> got;
            for (std::uint32_t b = 0; b < blocks; ++b) {
                hcml::GenericMatrix<float> one(c.block, channels);
                std::copy(input.begin() + std::size_t{b} * c.block * channels,
                          input.begin() + std::size_t{b + 1} * c.block * channels, one.begin());
                const std::vector<float> out = run(skipping, one);
                got.insert(got.end(), out.begin(), out.end());
            }
            EXPECT_EQ(got, run(computing, input)) << (sse ? "sse" : "scalar");
            EXPECT_EQ(skipping.getRepeatedBlockCount(), wantRepeated);
            EXPECT_EQ(computing.getRepeatedBlockCount(), 0u);
        }
    }
}

// A dual-band decoder's filters are all sums of two common filters: the
// transformer mixes the inputs onto them and convolves only the mixes, and
// the samples are still the direct convolution's, in both vector forms, for
// planar and interleaved inputs, with a window that wraps, several
// partitions, and a high band that is or is not a delay minus the low band.
// Inputs that no filter reads are not read; an output that no filter feeds
// is exactly silent.
TEST(UnbufferedPartitionedTransformer, MixesADualBandDecodersInputsOntoItsCommonFilters) {
    struct Case {
        std::uint32_t width, start, length, block;
        int delay;  // of the crossover's bands' sum; -1: none
    };
    const Case cases[] = {
        {255, 0, 256, 256, 127},     {1000, 0, 1024, 128, 500}, {2048, 1900, 2048, 256, 1000},
        {1000, 1900, 2048, 130, -1}, {255, 0, 256, 100, 0},
    };
    const std::uint32_t rows = 9;
    const std::uint32_t cols = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " start " + std::to_string(c.start) +
                     " block " + std::to_string(c.block) + " delay " + std::to_string(c.delay));
        const Transform transform =
            dualBandTransform(48000.0, c.start, c.width, c.length, rows, cols, c.width + c.block,
                              c.delay, {2, 7}, {3});
        const std::uint32_t blocks = (c.width + 2 * c.block) / c.block + 2;
        const auto input = randomBlock(blocks * c.block, rows, 7);
        const std::vector<double> want = directConvolution(transform, input);

        std::vector<std::vector<float>> forms;
        for (bool sse : {false, true}) {
            UnbufferedPartitionedTransformer_v4 t;
            t.setVectorFormForTesting(sse);
            t.setUp(transform, kThreshold, c.block);
            EXPECT_TRUE(t.isFactored());
            forms.push_back(run(t, input));
            EXPECT_LT(relativeError(forms.back(), want), 1e-5) << (sse ? "sse" : "scalar");
        }
        EXPECT_EQ(forms[0], forms[1]);
        for (std::uint32_t f = 0; f < blocks * c.block; ++f) {
            ASSERT_EQ(forms[1][f * cols + 3], 0.0f) << f;
        }
        // One partition and one convolved filter: each output's product goes
        // straight to its inverse transform, with the accumulator's samples.
        UnbufferedPartitionedTransformer_v4 fused;
        fused.setUp(transform, kThreshold, c.block);
        EXPECT_EQ(fused.isProductFused(), c.width <= c.block && c.delay >= 0);
        for (bool sse : {false, true}) {
            UnbufferedPartitionedTransformer_v4 accumulating;
            accumulating.setVectorFormForTesting(sse);
            accumulating.allowFusedProductForTesting(false);
            accumulating.setUp(transform, kThreshold, c.block);
            EXPECT_FALSE(accumulating.isProductFused());
            EXPECT_EQ(run(accumulating, input), forms[1]) << (sse ? "sse" : "scalar");
        }

        // Planar input, with NaN on the inputs no filter reads.
        UnbufferedPartitionedTransformer_v4 planar;
        planar.setUp(transform, kThreshold, c.block);
        for (std::uint32_t i = 0; i < rows; ++i) {
            EXPECT_EQ(planar.readsInput(i), i != 2 && i != 7) << i;
        }
        hcml::ac::Bus bus;
        bus.resize(blocks * c.block, rows);
        for (std::uint32_t f = 0; f < blocks * c.block; ++f) {
            for (std::uint32_t i = 0; i < rows; ++i) {
                bus.channels[i][f] = planar.readsInput(i) ? input(f, i) : std::nanf("");
            }
        }
        std::vector<float> planarOut(std::size_t{blocks} * c.block * cols);
        planar.processPlanar(bus, planarOut.data());
        EXPECT_EQ(planarOut, forms[1]);

        // The general form multiplies every (input, output) term.
        UnbufferedPartitionedTransformer_v4 general;
        general.allowFactoringForTesting(false);
        general.setUp(transform, kThreshold, c.block);
        EXPECT_FALSE(general.isFactored());
        EXPECT_GT(general.getStoredSpectrumCount(), planar.getStoredSpectrumCount());
        EXPECT_LT(relativeError(run(general, input), want), 1e-5);
    }
}

// Filters that are all the same impulse times a gain are a delayed gain
// matrix: no spectrum at all is stored, and the samples are still the
// direct convolution's.
TEST(UnbufferedPartitionedTransformer, ADelayedGainMatrixNeedsNoSpectrum) {
    const std::uint32_t rows = 4;
    const std::uint32_t cols = 3;
    Transform transform = decodertest::silentTransform(48000.0, 1900, 1000, 2048, rows, cols);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < cols; ++j) {
            transform.filters(i, j)[(1900 + 300) % 2048] =
                0.25f * static_cast<float>(i + 1) - 0.4f * static_cast<float>(j);
        }
    }
    const auto input = randomBlock(12 * 128, rows, 41);
    UnbufferedPartitionedTransformer_v4 t;
    t.setUp(transform, kThreshold, 128);
    EXPECT_TRUE(t.isFactored());
    EXPECT_EQ(t.getStoredSpectrumCount(), 0u);
    EXPECT_LT(relativeError(run(t, input), directConvolution(transform, input)), 1e-6);
}

// The mixed form keeps its delayed mixes across skipped steady blocks: the
// samples are those of computing every block.
TEST(UnbufferedPartitionedTransformer, MixedFormRepeatsASteadyInputExactly) {
    const std::uint32_t block = 128;
    const Transform transform = dualBandTransform(48000.0, 0, 1000, 1024, 5, 2, 31, 700, {}, {});
    const std::uint32_t blocks = 40;
    hcml::GenericMatrix<float> input(blocks * block, 5);
    const auto loud = randomBlock(blocks * block, 5, 32);
    for (std::uint32_t f = 0; f < blocks * block; ++f) {
        const std::uint32_t b = f / block;
        for (std::uint32_t i = 0; i < 5; ++i) {
            const float offset = f % 32 == 0 ? 5e-8f : 0.0f;
            input(f, i) = (b < 3 || (b >= 25 && b < 28)) ? loud(f, i) : offset;
        }
    }
    UnbufferedPartitionedTransformer_v4 skipping;
    skipping.setUp(transform, kThreshold, block);
    UnbufferedPartitionedTransformer_v4 computing;
    computing.setUp(transform, kThreshold, block);
    computing.computeEveryBlockForTesting();
    ASSERT_TRUE(skipping.isFactored());
    std::vector<float> got;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        hcml::GenericMatrix<float> one(block, 5);
        std::copy(input.begin() + std::size_t{b} * block * 5,
                  input.begin() + std::size_t{b + 1} * block * 5, one.begin());
        const std::vector<float> out = run(skipping, one);
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_GT(skipping.getRepeatedBlockCount(), 0u);
    EXPECT_EQ(got, run(computing, input));
}

// Set-up again starts from silence with the new transform.
TEST(UnbufferedPartitionedTransformer, SetUpAgainForgetsTheOldState) {
    const Transform a = randomTransform(48000.0, 0, 500, 512, 1, 1, 20);
    const Transform b = randomTransform(48000.0, 0, 300, 512, 1, 2, 21);
    const auto input = randomBlock(512, 1, 22);
    UnbufferedPartitionedTransformer_v4 t;
    t.setUp(a, kThreshold, 128);
    run(t, input);
    t.setUp(b, kThreshold, 128);
    EXPECT_EQ(t.getOutputCount(), 2u);
    EXPECT_LT(relativeError(run(t, input), directConvolution(b, input)), 1e-5);
}

TEST(UnbufferedPartitionedTransformer, RefusesAZeroBlockAndABrokenTransform) {
    UnbufferedPartitionedTransformer_v4 t;
    const Transform good = randomTransform(48000.0, 0, 16, 16, 1, 1, 1);
    EXPECT_THROW(t.setUp(good, kThreshold, 0), slib::BadParameterException);
    Transform broken = good;
    broken.start = 16;
    EXPECT_THROW(t.setUp(broken, kThreshold, 16), slib::BadDataException);
}

}  // namespace
