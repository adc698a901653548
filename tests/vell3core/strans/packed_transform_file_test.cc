/*
 * Pins the packed format by running the writer and the reader over string streams. A 32-byte
 * header is followed by the coded samples of the window, and header() rebuilds those first bytes
 * by hand, so tests can compare output byte for byte or give the reader damaged files. Samples are
 * stored as integer multiples of the header's step, which is why the round trip is held to half a
 * step and not to equality.
 */
#include "vell3core/strans/packed_transform_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/strans/little_endian.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

// Stores the eight 4-byte fields by hand at offsets 0, 4, 8 and so on, with the step at 28. No
// value is checked, so the refusal cases can carry impossible counts. The magic must supply at
// least four characters.
std::string header(float rate, std::uint32_t rows, std::uint32_t cols, std::uint32_t length,
                   std::uint32_t start, std::uint32_t width, float step,
                   const char* magic = "trn2") {
    unsigned char h[kPackedTransformHeaderSize];
    std::memcpy(h, magic, 4);
    storeFloat32(h + 4, rate);
    storeLittleEndian32(h + 8, rows);
    storeLittleEndian32(h + 12, cols);
    storeLittleEndian32(h + 16, length);
    storeLittleEndian32(h + 20, start);
    storeLittleEndian32(h + 24, width);
    storeFloat32(h + 28, step);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

std::string readError(const std::string& bytes) {
    return testing::readErrorOf(
        [](std::istream& in, TimeDomainTransform<double, 1>& t) { readPackedTransform(in, t); },
        bytes);
}

TEST(PackedTransformFileTest, CodesTheSmallExampleBitForBit) {
    // With 8 bits Q = 127. The largest sample counts over the whole filter, so
    // 127 outside the window makes the scale 1 and the window 5, 6, 7.
    auto t = makeTransform<double>(48000, 0, 3, 1, 1, {{5, 6, 7, 127}});
    std::ostringstream out;
    writePackedTransform(t, out, 8);
    const std::string bytes = out.str();
    // 5, 6, 7 code to 23 bits, padded to 3 bytes after the 32 of the header. This has to be an
    // assertion that ends the test, because substr(32) throws on a shorter string.
    ASSERT_EQ(bytes.size(), 35u);
    EXPECT_EQ(bytes.substr(0, 32), header(48000, 1, 1, 4, 0, 3, 1.0f));
    EXPECT_EQ(bytes.substr(32), std::string("\xC1\xCA\x38", 3));
}

TEST(PackedTransformFileTest, RoundTripsWithinHalfAStep) {
    // A wrapping window over two filters; samples outside it are dropped.
    auto t = makeTransform<double>(
        44100, 6, 5, 2, 1,
        {{0.5, -0.25, 0.1, 0, 0, 0, 0.75, -1.0}, {0.001, 0, 0.3, 0, 0, 0, -0.6, 0.2}});
    t.trimToWindow();
    for (unsigned bits : {8u, 12u, 16u, 20u, 24u}) {
        std::ostringstream out;
        writePackedTransform(t, out, bits);
        // The temporary string from out.str() lives until this full expression ends, so the float
        // must be loaded within it.
        const float step =
            loadFloat32(reinterpret_cast<const unsigned char*>(out.str().data()) + 28);
        // The peak over both filters is 1.0, so 8 bits give 1 / (2^7 - 1) = 1/127, about 0.00787.
        EXPECT_FLOAT_EQ(step, static_cast<float>(1.0 / ((std::ldexp(1.0, bits - 1) - 1) / 1.0)));
        std::istringstream in(out.str());
        TimeDomainTransform<double, 1> back;
        readPackedTransform(in, back);
        ASSERT_EQ(back.filters.getCount(), 2u);
        for (std::uint32_t f = 0; f < 2; ++f) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                // Rounding to the nearest multiple misses by half a step at most; the extra factor
                // allows for the step being rounded to a float.
                EXPECT_NEAR(back.filters[f][i], t.filters[f][i], 0.5 * step * (1 + 1e-6))
                    << bits << " bits, filter " << f << " sample " << i;
            }
        }
    }
}

TEST(PackedTransformFileTest, AllZeroTransformStoresStepZero) {
    auto t = makeTransform<double>(48000, 0, 20, 1, 1, {std::vector<double>(20, 0.0)});
    std::ostringstream out;
    writePackedTransform(t, out, 16);
    // Twenty zeros code to two 0 bits, no split and then a zero leaf, which pad to one zero byte.
    EXPECT_EQ(out.str(), header(48000, 1, 1, 20, 0, 20, 0.0f) + std::string(1, '\0'));
    std::istringstream in(out.str());
    TimeDomainTransform<float, 1> back;
    readPackedTransform(in, back);
    EXPECT_EQ(samplesOf(back.filters[0]), std::vector<float>(20, 0.0f));
}

TEST(PackedTransformFileTest, RefusesSamplesThatAreNotFinite) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto t = makeTransform<double>(48000, 0, 2, 1, 1, {{0.5, bad}});
        std::ostringstream out;
        try {
            writePackedTransform(t, out, 16);
            FAIL();
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid transform: sample 1 of filter 0 is ") +
                          (std::isnan(bad) ? "nan" : "inf") +
                          ", not a finite number. [While writing to Pakked storage.]");
        }
        // Bad samples must be found before the header goes out, or a refused transform would leave
        // a partial file behind.
        EXPECT_TRUE(out.str().empty());
    }
}

TEST(PackedTransformFileTest, RefusesHostileFiles) {
    const std::string body(4, '\0');
    struct Case {
        std::string bytes;
        const char* messageStart;
    };
    // The huge counts test the size arithmetic: 0xFFFFFFFF * 0xFFFFFFFF wraps to 1 in 32 bits and
    // would pass for a tiny transform.
    const Case cases[] = {
        {header(1, 1, 1, 1, 0, 1, 1, "trn8") + body,
         "Badly formed header. [While reading from Pakked storage.]"},
        {header(1, 1, 1, 4, 4, 1, 1) + body, "A transform to be loaded is not valid."},
        {header(1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 1, 1) + body, "Transform is too large"},
        {header(1, 1, 1, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1) + body, "Transform is too large"},
        // 1000 filters need at least 125 bytes even when silent.
        {header(1, 10, 100, 1, 0, 1, 1) + body, "Transform file is truncated"},
        // Truncated coded stream: {5, 6, 7} without its last byte.
        {header(1, 1, 1, 3, 0, 3, 1) + std::string("\xC1\xCA", 2),
         "Failed to read a transform. [While reading from Pakked storage.]"},
        // A leaf of one integer with order 3.
        {header(1, 1, 1, 1, 0, 1, 1) + std::string(1, '\x07'), "Packed transform data is corrupt"},
        {header(1, 1, 0, 1, 0, 1, 1),
         "Unable to load a transform as the transform data seems to be empty."},
    };
    for (const Case& c : cases) {
        const std::string message = readError(c.bytes);
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        EXPECT_NE(message.find("[While reading from Pakked storage.]"), std::string::npos)
            << message;
    }
}

}  // namespace
}  // namespace vell3::strans
