/*
 * Pins down the byte layout of a transform file's head. A transform is stored, the bytes are
 * compared with a table written by hand, and the same bytes are loaded again. Loading puts the
 * sample rate and the window into the transform but returns the filter dimensions as a shape, and
 * makeZeroFilters then sizes the filters from that shape. The second test overwrites the dimension
 * bytes of a stored head to reach the loader's refusals.
 */
#include "vell3core/strans/transform_file_head.h"

#include <string>

#include <gtest/gtest.h>

#include "slib/exceptions.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::strans {
namespace {

TEST(TransformFileHead, StoresTheFieldsLittleEndianAfterTheFormByte) {
    TimeDomainTransform<double, 1> transform;
    transform.sampleRate = 48000.0;
    transform.start = 3;
    // Both bytes are non-zero and differ, so a swapped byte order shows: 0x0102 must be stored as
    // 02 01.
    transform.width = 0x0102;
    transform.filters.resize(2, 5);
    for (auto& filter : transform.filters) {
        filter.resize(0x0304);
    }
    unsigned char head[kTransformFileHeadSize] = {};
    storeTransformFileHead(head, '4', transform);
    // The rate is stored as a float even from a double transform: 48000.0f has the bits
    // 0x473b8000, hence 00 80 3b 47.
    const unsigned char expected[kTransformFileHeadSize] = {
        't',  'r',  'n',  '4',                     //
        0x00, 0x80, 0x3b, 0x47,                    // 48000.0f
        2,    0,    0,    0,    5,    0,    0, 0,  // rows, columns
        0x04, 0x03, 0,    0,                       // filter length
        3,    0,    0,    0,    0x02, 0x01, 0, 0   // window start, width
    };
    for (std::uint32_t i = 0; i < kTransformFileHeadSize; ++i) {
        EXPECT_EQ(head[i], expected[i]) << "byte " << i;
    }

    TimeDomainTransform<float, 1> read;
    const TransformFileShape shape = loadTransformFileHead(head, read);
    EXPECT_EQ(shape.rows, 2u);
    EXPECT_EQ(shape.cols, 5u);
    EXPECT_EQ(shape.length, 0x0304u);
    EXPECT_EQ(read.sampleRate, 48000.0);
    EXPECT_EQ(read.start, 3u);
    EXPECT_EQ(read.width, 0x0102u);

    makeZeroFilters(read, shape);
    ASSERT_EQ(read.filters.getRows(), 2u);
    ASSERT_EQ(read.filters.getCols(), 5u);
    for (const auto& filter : read.filters) {
        ASSERT_EQ(filter.getLength(), 0x0304u);
        for (float sample : filter) {
            EXPECT_EQ(sample, 0.0f);
        }
    }
}

TEST(TransformFileHead, AWindowOutsideItsFiltersOrAnOversizeTableIsRefused) {
    struct Case {
        const char* what;
        std::uint32_t rows, cols, length, start, width;
        const char* messageStart;
    };
    // Each row breaks one rule. With length 8 the last valid start is 7 and the largest width is
    // 8; the third row has a valid window, so only its row count can be refused.
    const Case cases[] = {
        {"start at the length", 1, 1, 8, 8, 1, "A transform to be loaded is not valid."},
        {"width beyond the length", 1, 1, 8, 0, 9, "A transform to be loaded is not valid."},
        {"too many rows", kMaxTransformChannels + 1, 1, 8, 0, 8, "Transform is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeDomainTransform<double, 1> transform;
        transform.sampleRate = 44100.0;
        transform.start = c.start;
        transform.width = c.width;
        unsigned char head[kTransformFileHeadSize] = {};
        storeTransformFileHead(head, '8', transform);
        // Dimensions written by hand: the transform has no filters to give them.
        const std::uint32_t fields[3] = {c.rows, c.cols, c.length};
        for (int f = 0; f < 3; ++f) {
            for (int b = 0; b < 4; ++b) {
                // The dimensions follow the 4-byte tag and the 4-byte rate, low byte first: the
                // length (f = 2) goes to bytes 16 to 19.
                head[8 + 4 * f + b] = static_cast<unsigned char>(fields[f] >> (8 * b));
            }
        }
        try {
            loadTransformFileHead(head, transform);
            ADD_FAILURE() << "nothing thrown";
        } catch (const slib::BadDataException& e) {
            // rfind with position 0 gives 0 only if the message begins with the expected text, so
            // its tail may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.messageStart, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace vell3::strans
