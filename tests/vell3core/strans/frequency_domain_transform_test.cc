/*
 * Checks the conversion of filter matrices to spectra and back, and the chaining of two transforms
 * into one. Chaining must equal convolution in time, combined across channels like a matrix
 * product, so most results are turned back into samples before they are compared. A DFT of size N
 * wraps around, hence the start of a chained window is taken modulo N and its width, the sum of
 * both widths less one, must fit in N. Start and width travel with the filters through each
 * conversion.
 */
#include "vell3core/strans/frequency_domain_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

// n is the DFT size and must equal the filter length, or the conversion throws.
FrequencyDomainTransform spectrumOf(const TimeDomainTransform<double, 1>& t, std::uint32_t n) {
    hcml::RealDFT<double> dft(n);
    FrequencyDomainTransform f;
    toFrequencyDomain(dft, t, f);
    return f;
}

// n counts time samples, not bins: the spectrum has to hold n / 2 + 1 bins per filter.
TimeDomainTransform<double, 1> timeOf(const FrequencyDomainTransform& f, std::uint32_t n) {
    hcml::RealDFT<double> dft(n);
    TimeDomainTransform<double, 1> t;
    toTimeDomain(f, dft, t);
    return t;
}

// A 1 x 1 spectrum of N/2 + 1 zero bins with the given header.
FrequencyDomainTransform emptySpectrum(std::uint32_t n, std::uint32_t start, std::uint32_t width) {
    FrequencyDomainTransform f;
    f.sampleRate = 48000;
    f.start = start;
    f.width = width;
    f.filters.resize(1, 1);
    // A real signal of n samples is described by n / 2 + 1 bins, so 1024 needs 513. Start and
    // width are not checked against n, which lets the tests pass widths that could not fit.
    f.filters[0].resize(n / 2 + 1);
    return f;
}

std::string chainError(const FrequencyDomainTransform& a, const FrequencyDomainTransform& b) {
    try {
        chainTransforms(a, b);
    } catch (const slib::BadDataException& e) {
        return e.what();
    }
    // Returned when nothing was thrown, so one string comparison covers both success and the exact
    // error.
    return "chained";
}

TEST(FrequencyDomainTransformTest, ForwardThenInverseReturnsTheFilters) {
    // The second filter has non-zero samples outside the window, at 0 and 3. They must come back
    // too, so the whole filter is transformed and not just the window.
    auto t = makeTransform<double>(44100, 1, 2, 1, 2, {{0, 1, 0.5, 0}, {0.25, -1, 0, 2}});
    auto back = timeOf(spectrumOf(t, 4), 4);
    EXPECT_EQ(back.sampleRate, 44100);
    EXPECT_EQ(back.start, 1u);
    EXPECT_EQ(back.width, 2u);
    ASSERT_EQ(back.filters.getCols(), 2u);
    for (std::uint32_t f = 0; f < 2; ++f) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(back.filters[f][i], t.filters[f][i], 1e-15);
        }
    }
}

TEST(FrequencyDomainTransformTest, FiltersMustMatchTheDftSize) {
    // Three samples do not fit a DFT of 4. In the other direction, a spectrum for size 8 has 5
    // bins where 3 are needed.
    auto t = makeTransform<double>(44100, 0, 1, 1, 1, {{1, 2, 3}});
    hcml::RealDFT<double> dft(4);
    FrequencyDomainTransform f;
    EXPECT_THROW(toFrequencyDomain(dft, t, f), slib::BadParameterException);
    FrequencyDomainTransform wrong = emptySpectrum(8, 0, 1);
    TimeDomainTransform<double, 1> out;
    EXPECT_THROW(toTimeDomain(wrong, dft, out), slib::BadParameterException);
}

TEST(FrequencyDomainTransformTest, ChainingConvolves) {
    auto a = makeTransform<double>(48000, 0, 2, 1, 1, {{1, 2, 0, 0}});
    auto b = makeTransform<double>(48000, 0, 2, 1, 1, {{3, 4, 0, 0}});
    auto chained = timeOf(chainTransforms(spectrumOf(a, 4), spectrumOf(b, 4)), 4);
    EXPECT_EQ(chained.start, 0u);
    EXPECT_EQ(chained.width, 3u);
    // 1 x 3 = 3, then 1 x 4 + 2 x 3 = 10, then 2 x 4 = 8. The width is 2 + 2 - 1 = 3, so nothing
    // wraps in 4 samples.
    const std::vector<double> expected = {3, 10, 8, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(chained.filters[0][i], expected[i], 1e-12);
    }
}

TEST(FrequencyDomainTransformTest, ChainingMultipliesMatricesOfFilters) {
    // 2 x 2 (inputs x intermediate) then 2 x 3 gain matrices, widths 1.
    auto a = makeTransform<double>(48000, 0, 1, 2, 2, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    auto b =
        makeTransform<double>(48000, 0, 1, 2, 3, {{5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}});
    auto c = timeOf(chainTransforms(spectrumOf(a, 2), spectrumOf(b, 2)), 2);
    ASSERT_EQ(c.filters.getRows(), 2u);
    ASSERT_EQ(c.filters.getCols(), 3u);
    EXPECT_EQ(c.width, 1u);
    // Filters are listed row by row, with inputs as rows and outputs as columns. The top left gain
    // sums over both intermediate channels: 1 x 5 + 2 x 8 = 21.
    const double expected[2][3] = {{1 * 5 + 2 * 8, 1 * 6 + 2 * 9, 1 * 7 + 2 * 10},
                                   {3 * 5 + 4 * 8, 3 * 6 + 4 * 9, 3 * 7 + 4 * 10}};
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t col = 0; col < 3; ++col) {
            EXPECT_NEAR(c.filters(r, col)[0], expected[r][col], 1e-12);
            EXPECT_NEAR(c.filters(r, col)[1], 0.0, 1e-12);
        }
    }
}

TEST(FrequencyDomainTransformTest, ChainedStartWrapsAndWidthLimitsHold) {
    // 3 + 1021 = 1024, which wraps to start 0.
    auto r = chainTransforms(emptySpectrum(1024, 3, 1), emptySpectrum(1024, 1021, 1));
    EXPECT_EQ(r.start, 0u);
    EXPECT_EQ(r.width, 1u);
    // 512 + 513 - 1 = 1024 just fits. One more sample makes 1025, whose tail would wrap onto the
    // beginning.
    EXPECT_EQ(chainError(emptySpectrum(1024, 0, 512), emptySpectrum(1024, 0, 513)), "chained");
    EXPECT_EQ(chainError(emptySpectrum(1024, 0, 512), emptySpectrum(1024, 0, 514)),
              "The DFT size is not large enough to chain these transforms without overlap.");
    // The zero width is reported before the size is looked at.
    EXPECT_EQ(chainError(emptySpectrum(4, 0, 0), emptySpectrum(4, 0, 900)),
              "Zero length transforms may not be chained.");
    EXPECT_EQ(chainError(emptySpectrum(4, 0, 900), emptySpectrum(4, 0, 0)),
              "Zero length transforms may not be chained.");
}

TEST(FrequencyDomainTransformTest, ChainingRefusesShapesThatDoNotMeet) {
    FrequencyDomainTransform wide = emptySpectrum(8, 0, 1);
    wide.filters.resize(1, 2);
    for (auto& f : wide.filters) {
        // 8 / 2 + 1 bins, so the DFT size is consistent and the channel counts are the sole
        // mismatch when this is chained with itself.
        f.resize(5);
    }
    EXPECT_EQ(chainError(wide, wide),
              "Transforms cannot be chained: the first has 2 output channels but the second has 1 "
              "input channels.");
    EXPECT_EQ(chainError(emptySpectrum(8, 0, 1), emptySpectrum(16, 0, 1)),
              "Transforms cannot be chained: their filters have different DFT sizes.");
}

}  // namespace
}  // namespace vell3::strans
