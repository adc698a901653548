/*
 * Checks the binary transform format by comparing written bytes, reading them back, and feeding
 * hand-built headers to the reader. A file is a 28-byte little-endian header followed by the
 * window samples of one filter after another. The window may wrap past the end of a filter, and
 * the reader puts its samples back in place and leaves the rest zero. The stored precision is
 * independent of the sample type in memory, so reading may narrow or widen. Inconsistent or
 * oversized headers must be refused with a specific message.
 */
#include "vell3core/strans/binary_transform_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/strans/little_endian.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

// Builds a header from raw field values without checking them, so the refusal tests can make
// impossible ones. The four magic bytes and six 4-byte fields add up to 28.
std::string header(const char* magic, float rate, std::uint32_t rows, std::uint32_t cols,
                   std::uint32_t length, std::uint32_t start, std::uint32_t width) {
    unsigned char h[kBinaryTransformHeaderSize];
    std::memcpy(h, magic, 4);
    storeFloat32(h + 4, rate);
    storeLittleEndian32(h + 8, rows);
    storeLittleEndian32(h + 12, cols);
    storeLittleEndian32(h + 16, length);
    storeLittleEndian32(h + 20, start);
    storeLittleEndian32(h + 24, width);
    // The size is passed explicitly because the fields contain zero bytes, at which a C-string
    // constructor would stop.
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

TEST(BinaryTransformFileTest, StoresTheWrappingWindowInTimeOrder) {
    // L = 6, start = L - 2, width 4: samples 4, 5, 0, 1 of each filter.
    auto t =
        makeTransform<double>(48000, 4, 4, 1, 2, {{10, 11, 0, 0, 14, 15}, {20, 21, 0, 0, 24, 25}});
    std::ostringstream out;
    writeBinaryTransform(t, out, 8);
    const std::string bytes = out.str();
    // Two filters of four window samples at eight bytes make 64 bytes after the header. The full
    // filters would have taken 96.
    ASSERT_EQ(bytes.size(), 28u + 2 * 4 * 8);
    EXPECT_EQ(bytes.substr(0, 28), header("trn8", 48000, 1, 2, 6, 4, 4));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 28;
    const double expected[] = {14, 15, 10, 11, 24, 25, 20, 21};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(loadFloat64(p + 8 * i), expected[i]);
    }

    std::istringstream in(bytes);
    // The file holds doubles but is read into floats, and the filters must regain all six samples,
    // not just the four stored.
    TimeDomainTransform<float, 1> back;
    readBinaryTransform(in, back);
    EXPECT_EQ(back.start, 4u);
    EXPECT_EQ(back.width, 4u);
    EXPECT_EQ(samplesOf(back.filters[0]), (std::vector<float>{10, 11, 0, 0, 14, 15}));
    EXPECT_EQ(samplesOf(back.filters[1]), (std::vector<float>{20, 21, 0, 0, 24, 25}));
}

TEST(BinaryTransformFileTest, SinglePrecisionNarrowsSamplesAndLeavesTheRestZero) {
    // The window covers just the middle sample, so both nines are left out of the file and come
    // back as zero.
    auto t = makeTransform<double>(44100, 1, 1, 1, 1, {{9, 0.1, 9}});
    std::ostringstream out;
    writeBinaryTransform(t, out, 4);
    ASSERT_EQ(out.str().size(), 28u + 4);
    EXPECT_EQ(out.str().substr(0, 4), "trn4");
    std::istringstream in(out.str());
    TimeDomainTransform<double, 1> back;
    readBinaryTransform(in, back);
    // 0.1 was narrowed to float on writing, so widening it again gives double(0.1f), which differs
    // from 0.1.
    EXPECT_EQ(samplesOf(back.filters[0]), (std::vector<double>{0, double(0.1f), 0}));
}

std::string readError(const std::string& bytes) {
    return testing::readErrorOf(
        [](std::istream& in, TimeDomainTransform<double, 1>& t) { readBinaryTransform(in, t); },
        bytes);
}

TEST(BinaryTransformFileTest, RefusesBadHeadersAndHostileSizes) {
    const std::string eight(8, '\0');
    struct Case {
        std::string bytes;
        const char* messageStart;
    };
    // The start must lie below the length and the width may not exceed it. The size cases need
    // arithmetic wider than 32 bits: 0xFFFFFFFF x 0xFFFFFFFF wraps to 1, which would look
    // harmless. In the truncated case, 2 filters x 16 samples x 8 bytes need 256 bytes, but 8
    // follow.
    const Case cases[] = {
        {"trn8", "Failed to read a transform from a file. [5]"},
        {header("trm8", 1, 1, 1, 1, 0, 1) + eight, "Badly formed header."},
        {header("trn2", 1, 1, 1, 1, 0, 1) + eight,
         "This binary transform file is not in a form that this program understands."},
        {header("trn8", 1, 1, 1, 1, 1, 1) + eight, "A transform to be loaded is not valid."},
        {header("trn8", 1, 1, 1, 1, 0, 2) + eight, "A transform to be loaded is not valid."},
        {header("trn8", 1, 1, 1, 0, 0, 0), "A transform to be loaded is not valid."},
        // Huge rows x columns, huge length, and data the file does not hold.
        {header("trn8", 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 1) + eight, "Transform is too large"},
        {header("trn8", 1, 1000, 1000, 1000, 0, 1) + eight, "Transform is too large"},
        {header("trn8", 1, 1, 1, 0xFFFFFFFF, 0, 1) + eight, "Transform is too large"},
        {header("trn8", 1, 1, 2, 16, 0, 16) + eight, "Transform file is truncated"},
        {header("trn8", 0, 1, 1, 1, 0, 1) + eight,
         "Invalid transform: Sample rate is not valid (0)."},
        {header("trn8", 1, 0, 5, 1, 0, 1),
         "Unable to load a transform as the transform file seems to be empty."},
        {header("trn8", 1, 1, 1, 2, 0, 0), "Invalid transform: A transform width was zero."},
    };
    for (const Case& c : cases) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(readError(c.bytes).rfind(c.messageStart, 0), 0u)
            << c.messageStart << " / " << readError(c.bytes);
    }
}

TEST(BinaryTransformFileTest, AStreamThatCannotTellItsSizeStillFailsCleanly) {
    // A stream buffer without seeking: the data check happens while reading.
    struct Unseekable : std::stringbuf {
        using std::stringbuf::stringbuf;
        // An offset of -1 is how a stream buffer reports a failed seek, so the reader cannot learn
        // the size of the data.
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
            return pos_type(off_type(-1));
        }
    };
    // The same bytes as the truncated case above. With no size to compare against, the shortage
    // appears as a failed read and so as another exception class.
    Unseekable buffer(header("trn8", 1, 1, 2, 16, 0, 16) + std::string(8, '\0'));
    std::istream in(&buffer);
    TimeDomainTransform<double, 1> t;
    try {
        readBinaryTransform(in, t);
        FAIL();
    } catch (const slib::OperatingSystemErrnoException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to read a transform from a file. [6]", 0),
                  0u);
    }
}

}  // namespace
}  // namespace vell3::strans
