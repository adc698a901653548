/*
 * Tests the two guards that keep a file's header from being believed blindly: a limit on the
 * dimensions and on the total number of samples, and a comparison of the promised bytes with those
 * left in the stream. The byte count is tried on strings, files and memory blocks, and must leave
 * the position and state of the stream as they were.
 */
#include "vell3core/strans/transform_limits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "slib/files.h"
#include "support/temp_dir.h"

namespace vell3::strans {
namespace {

TEST(TransformLimitsTest, RefusesEachOversizedDimensionAndTheTotal) {
    EXPECT_NO_THROW(checkTransformSize(1024, 1024, 16));
    EXPECT_NO_THROW(checkTransformSize(1, 1, kMaxTransformFilterLength));
    // With no filters the total is zero, so even the longest length passes.
    EXPECT_NO_THROW(checkTransformSize(0, 0, kMaxTransformFilterLength));
    EXPECT_THROW(checkTransformSize(1025, 1, 1), slib::BadDataException);
    EXPECT_THROW(checkTransformSize(1, 1025, 1), slib::BadDataException);
    // The ull suffix makes the sum 64 bits wide, so going one past the limit cannot wrap around.
    EXPECT_THROW(checkTransformSize(1, 1, kMaxTransformFilterLength + 1ull),
                 slib::BadDataException);
    // Each dimension is allowed by itself; only the total, twice the longest filter, is too large.
    EXPECT_THROW(checkTransformSize(2, 1, kMaxTransformFilterLength), slib::BadDataException);
    // The product of these three exceeds 64 bits, so a wrapped total must not let them through.
    EXPECT_THROW(checkTransformSize(UINT32_MAX, UINT32_MAX, UINT32_MAX), slib::BadDataException);
    try {
        checkTransformSize(2000, 3, 4);
        FAIL();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Transform is too large (2000 x 3 filters of 4 samples).");
    }
}

TEST(TransformLimitsTest, CountsBytesLeftInStringsFilesAndMemoryBlocks) {
    std::istringstream text("0123456789");
    text.ignore(4);
    EXPECT_EQ(bytesLeftInStream(text), 6u);
    EXPECT_EQ(text.get(), '4');  // the position is kept

    qvtest::TempDir dir;
    {
        std::ofstream out(dir.file("f"), std::ios::binary);
        out << std::string(10000, 'x');
    }
    std::ifstream file(dir.file("f"), std::ios::binary);
    file.ignore(9000);
    EXPECT_EQ(bytesLeftInStream(file), 1000u);
    EXPECT_EQ(file.get(), 'x');

    const std::string block = "abcdef";
    slib::MemoryStreamBuffer memory;
    memory.begin = memory.current = block.data();
    memory.end = block.data() + block.size();
    std::istream in(&memory);
    in.ignore(2);
    EXPECT_EQ(bytesLeftInStream(in), 4u);
    EXPECT_EQ(in.get(), 'c');
    // Counting must not leave an end-of-file or failure flag behind, or the reads that follow
    // would fail.
    EXPECT_TRUE(in.good());
}

TEST(TransformLimitsTest, ChecksOnlyWhatTheStreamCanTell) {
    std::istringstream in("abc");
    // Exactly as many bytes as promised is enough; one more is refused.
    EXPECT_NO_THROW(checkBytesLeft(in, 3));
    try {
        checkBytesLeft(in, 4);
        FAIL();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(),
                     "Transform file is truncated: its header promises 4 bytes of data but only 3 "
                     "are left.");
    }
}

}  // namespace
}  // namespace vell3::strans
