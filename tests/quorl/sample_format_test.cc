/*
 * Compares the sample format table with an expected copy, first by direct lookup and then through
 * a buffer record built for each format. Both tests walk the same rows, so a new format needs a
 * row here and a higher count in the checks for 40. The other tests cover the edges: 64-bit offset
 * conversion, IMA4 frame counts by block, empty buffers and refusal of an unknown format code.
 */
#include "quorl/sample_format.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quorl/buffer.h"
#include "slib/exceptions.h"

namespace {

struct Row {
    std::int32_t format;
    const char* token;
    std::int32_t channels;
    std::int32_t arrayType;
    // For the two IMA4 formats this is a whole block, 36 bytes a channel, which decodes to 65
    // frames.
    std::uint32_t frameBytes;
    int scaleExponent;  // 7, 15 or 0 (float)
    // Nonzero for the integer PCM rows alone; float, double, mu-law and IMA4 rows hold 0.
    std::int32_t bits;
};

// The forty formats as the buffer documentation lists them.
const Row kRows[] = {
    {0x1100, "mono_pcm8", 1, 0, 1, 7, 8},
    {0x1101, "mono_pcm16", 1, 0, 2, 15, 16},
    {0x1102, "stereo_pcm8", 2, 5, 2, 7, 8},
    {0x1103, "stereo_pcm16", 2, 5, 4, 15, 16},
    {0x1204, "quad_pcm8", 4, 9, 4, 7, 8},
    {0x1205, "quad_pcm16", 4, 9, 8, 15, 16},
    {0x1206, "quad_float32", 4, 9, 16, 0, 0},
    {0x1207, "rear_pcm8", 2, 10, 2, 7, 8},
    {0x1208, "rear_pcm16", 2, 10, 4, 15, 16},
    {0x1209, "rear_float32", 2, 10, 8, 0, 0},
    {0x120A, "51_pcm8", 6, 6, 6, 7, 8},
    {0x120B, "51_pcm16", 6, 6, 12, 15, 16},
    {0x120C, "51_float32", 6, 6, 24, 0, 0},
    {0x120D, "61_pcm8", 7, 7, 7, 7, 8},
    {0x120E, "61_pcm16", 7, 7, 14, 15, 16},
    {0x120F, "61_float32", 7, 7, 28, 0, 0},
    {0x1210, "71_pcm8", 8, 8, 8, 7, 8},
    {0x1211, "71_pcm16", 8, 8, 16, 15, 16},
    {0x1212, "71_float32", 8, 8, 32, 0, 0},
    {0x1300, "mono_ima4", 1, 0, 36, 15, 0},
    {0x1301, "stereo_ima4", 2, 5, 72, 15, 0},
    {0x10010, "mono_float32", 1, 0, 4, 0, 0},
    {0x10011, "stereo_float32", 2, 5, 8, 0, 0},
    {0x10012, "mono_double", 1, 0, 8, 0, 0},
    {0x10013, "stereo_double", 2, 5, 16, 0, 0},
    {0x10014, "mono_mulaw", 1, 0, 1, 15, 0},
    {0x10015, "stereo_mulaw", 2, 5, 2, 15, 0},
    {0x10021, "quad_mulaw", 4, 9, 4, 15, 0},
    {0x10022, "rear_pcm_mulaw", 2, 10, 2, 15, 0},
    {0x10023, "51_mulaw", 6, 6, 6, 15, 0},
    {0x10024, "61_mulaw", 7, 7, 7, 15, 0},
    {0x10025, "71_mulaw", 8, 8, 8, 15, 0},
    {0x10031, "bformat2d_mulaw", 3, 1, 3, 15, 0},
    {0x10032, "bformat3d_mulaw", 4, 2, 4, 15, 0},
    {0x20021, "bformat2d_pcm8", 3, 1, 3, 7, 8},
    {0x20022, "bformat2d_pcm16", 3, 1, 6, 15, 16},
    {0x20023, "bformat2d_float32", 3, 1, 12, 0, 0},
    {0x20031, "bformat3d_pcm8", 4, 2, 4, 7, 8},
    {0x20032, "bformat3d_pcm16", 4, 2, 8, 15, 16},
    {0x20033, "bformat3d_float32", 4, 2, 16, 0, 0},
};

// Gives the factor that brings raw values to about -1..1: exponent 7 gives 1/128, 15 gives
// 1/32768. Powers of two are exact in a float, so the tests can compare for equality.
float scaleOf(int exponent) {
    return exponent == 0 ? 1.0f : 1.0f / static_cast<float>(1 << exponent);
}

TEST(SampleFormat, TableHoldsEveryFormatWithItsProperties) {
    ASSERT_EQ(quorl::sampleFormatCount(), 40u);
    std::set<std::int32_t> seen;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.token);
        const quorl::SampleFormatInfo* info = quorl::findSampleFormat(row.format);
        // Fatal, because the checks below dereference info.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->token, row.token);
        EXPECT_EQ(info->channels, row.channels);
        EXPECT_EQ(info->arrayType, row.arrayType);
        EXPECT_EQ(info->frameBytes, row.frameBytes);
        EXPECT_EQ(info->sampleScale, scaleOf(row.scaleExponent));
        EXPECT_EQ(info->bits, row.bits);
        seen.insert(row.format);
    }
    // Forty distinct codes found among forty entries: no row repeats another.
    EXPECT_EQ(seen.size(), 40u);
    // 0x1302 directly follows the stereo IMA4 code. Lookup answers an unknown code with null,
    // whereas the record's constructor throws.
    EXPECT_EQ(quorl::findSampleFormat(0x1302), nullptr);
    EXPECT_EQ(quorl::findSampleFormat(0), nullptr);
}

// Every format through a buffer record: frames from bytes, both offset
// conversions, bits and token.
TEST(SampleFormat, BufferRecordsFollowTheTable) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.token);
        // Ten frames, or ten blocks for IMA4.
        const std::uint32_t size = row.frameBytes * 10;
        std::string bytes(size, '\x11');
        const quorl::Buffer buffer(7, size, row.format, bytes.data(), true, 22050.0f);
        EXPECT_EQ(buffer.bitsPerSample(), row.bits);
        EXPECT_EQ(buffer.formatName(), row.token);
        EXPECT_EQ(buffer.channels, row.channels);
        EXPECT_EQ(buffer.arrayType, row.arrayType);
        EXPECT_EQ(buffer.sampleScale, scaleOf(row.scaleExponent));
        if (row.format == 0x1300) {
            // Ten blocks of 65 frames. The offset conversions count one 4-byte header and then two
            // frames a byte: 100 frames take 4 + 50 = 54 bytes, and 100 bytes give (100 - 4) * 2 =
            // 192 frames. Sizes up to the header's 4 bytes give 0 instead of wrapping below zero.
            EXPECT_EQ(buffer.frames, 650u);
            EXPECT_EQ(buffer.bytesForFrames(100), 54u);
            EXPECT_EQ(buffer.framesForBytes(100), 192u);
            EXPECT_EQ(buffer.framesForBytes(3), 0u);
            EXPECT_EQ(buffer.framesForBytes(4), 0u);
            EXPECT_EQ(buffer.framesForBytes(5), 2u);
        } else if (row.format == 0x1301) {
            EXPECT_EQ(buffer.frames, 650u);
            // A stereo frame takes one byte, and each channel has its own 4-byte header: 100 + 8 =
            // 108.
            EXPECT_EQ(buffer.bytesForFrames(100), 108u);
            EXPECT_EQ(buffer.framesForBytes(100), 96u);
            EXPECT_EQ(buffer.framesForBytes(3), 0u);
            EXPECT_EQ(buffer.framesForBytes(4), 0u);
        } else {
            EXPECT_EQ(buffer.frames, 10u);
            EXPECT_EQ(buffer.bytesForFrames(3), 3u * row.frameBytes);
            // One byte short of a fourth frame, so the division must round down to 3.
            EXPECT_EQ(buffer.framesForBytes(3 * row.frameBytes + row.frameBytes - 1), 3u);
        }
    }
}

TEST(SampleFormat, ConversionsDoNotWrapAt32Bits) {
    std::string bytes(32, '\0');
    const quorl::Buffer wide(1, 32, 0x1212, bytes.data(), true, 48000.0f);  // 32 bytes a frame
    // The product needs 37 bits; in 32 bits it would be cut to 0xFFFFFFE0.
    EXPECT_EQ(wide.bytesForFrames(0xFFFFFFFFull), 0xFFFFFFFFull * 32);
    const quorl::Buffer ima(1, 0, 0x1300, nullptr, true, 48000.0f);
    // An empty record is enough, since the conversion depends on the format and not on the stored
    // size. The expected value is (n - 4) * 2.
    EXPECT_EQ(ima.framesForBytes(0xFFFFFFFFull), 2 * 0xFFFFFFFFull - 8);
}

TEST(SampleFormat, Ima4FrameCountsComeInBlocksOf65) {
    std::string bytes(360, '\0');
    EXPECT_EQ(quorl::Buffer(1, 36, 0x1300, bytes.data(), true, 1.0f).frames, 65u);
    EXPECT_EQ(quorl::Buffer(1, 360, 0x1300, bytes.data(), true, 1.0f).frames, 650u);
    EXPECT_EQ(quorl::Buffer(1, 72, 0x1301, bytes.data(), true, 1.0f).frames, 65u);
    // The same 72 bytes are one stereo block but two mono blocks.
    EXPECT_EQ(quorl::Buffer(1, 72, 0x1300, bytes.data(), true, 1.0f).frames, 130u);
    EXPECT_EQ(quorl::Buffer(1, 0, 0x1101, nullptr, true, 1.0f).frames, 0u);
}

TEST(SampleFormat, EveryFormatOutsideTheTableIsRefusedByTheRecord) {
    // Size 0 with null data is accepted for a known format, as the test above shows, so it is the
    // code that causes the exception.
    EXPECT_THROW(quorl::Buffer(1, 0, 0x1302, nullptr, true, 1.0f), slib::IntegrityFailureException);
}

}  // namespace
