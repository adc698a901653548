#include "vell3core/strans/packed_bit_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "slib/exceptions.h"

namespace vell3::strans {
namespace {

TEST(PackedBitStreamTest, FillsBytesFromTheLowBitAndFieldsMostSignificantFirst) {
    std::ostringstream out;
    PackedBitWriter writer(out);
    writer.writeBit(true);       // bit 0 of byte 0
    writer.writeBits(0b011, 3);  // bits 1..3: 0, 1, 1
    writer.writeOnes(5);         // bits 4..7 and bit 0 of byte 1
    writer.writeBits(0xFFFFFFFFu, 0);
    writer.flush();
    writer.flush();  // a second flush adds nothing
    EXPECT_EQ(out.str(), std::string("\xFD\x01", 2));
}

TEST(PackedBitStreamTest, ReadsBackWhatWasWritten) {
    std::ostringstream out;
    PackedBitWriter writer(out);
    writer.writeBits(0xDEADBEEFu, 32);
    writer.writeBits(5, 3);
    writer.flush();
    std::istringstream in(out.str());
    PackedBitReader reader(in);
    EXPECT_EQ(reader.readBits(32), 0xDEADBEEFu);
    EXPECT_EQ(reader.readBits(3), 5u);
    // Leftover bits of the last byte are readable zeros; past them the stream ends.
    EXPECT_EQ(reader.readBits(5), 0u);
    EXPECT_THROW(reader.readBit(), slib::OperatingSystemErrnoException);
}

TEST(PackedBitStreamTest, AnEmptyStreamThrowsAtTheFirstBit) {
    std::istringstream in("");
    PackedBitReader reader(in);
    try {
        reader.readBit();
        FAIL();
    } catch (const slib::OperatingSystemErrnoException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to read a transform.", 0), 0u);
    }
}

}  // namespace
}  // namespace vell3::strans
