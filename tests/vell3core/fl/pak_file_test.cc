/*
 * Tests the packed library format from both sides. Hand-built byte strings go through
 * readPakCatalogueText to check which headers, lengths and catalogues it accepts, and
 * PakFileWriter output is read back through the same function. The writer has a fixed order: add
 * transforms, finish with the catalogue, then take the bytes or save.
 */
#include "vell3core/fl/pak_file.h"

#include <sstream>

#include <gtest/gtest.h>

#include "slib/exceptions.h"
#include "support/temp_dir.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/strans/transform_files.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::fl {
namespace {

using strans::testing::makeTransform;

// No such file exists; the reader works on a stream and is handed this text to use in its errors.
const std::string kReadFailure = "Failed to read from format library file 'x.pfl'.";
const std::string kVersionMessage =
    "The format library doesn't seem to be intended for this version of the software. You may "
    "need to reinstall.";

// Four bytes, lowest first: 1000 (0x3E8) becomes E8 03 00 00.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A file with the catalogue right after the header.
std::string pakFile(char version, const std::string& storedCatalogue) {
    // Magic and version take bytes 0 to 3 and the catalogue position bytes 4 to 7. Position 8
    // leads to the catalogue's length, and its text starts at byte 12.
    return std::string("PAK") + version + le32(8) +
           le32(static_cast<std::uint32_t>(storedCatalogue.size())) + storedCatalogue;
}

std::string scrambled(std::string text) {
    scramblePakCatalogue(text);
    return text;
}

std::string readCatalogue(const std::string& bytes) {
    std::istringstream in(bytes, std::ios_base::binary);
    return readPakCatalogueText(in, kReadFailure);
}

// Passes only if reading throws an E whose message begins with messageStart. Just the start is
// compared, so that system error text may follow it. Other exception types escape and fail the
// test.
template <typename E>
void expectFailure(const std::string& bytes, const std::string& messageStart) {
    try {
        readCatalogue(bytes);
        ADD_FAILURE() << "accepted";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()).rfind(messageStart, 0), 0u) << e.what();
    }
}

TEST(PakFile, VersionsOneAndTwoReadTheSameCatalogue) {
    for (const char version : {'\x01', '\x02'})
        EXPECT_EQ(readCatalogue(pakFile(version, scrambled("<PAK Tag=\"std\"/>"))),
                  "<PAK Tag=\"std\"/>");
}

TEST(PakFile, WrongMagicOrVersionIsRefused) {
    expectFailure<slib::BadDataException>(pakFile('\x03', scrambled("<PAK/>")), kVersionMessage);
    expectFailure<slib::BadDataException>("PAC" + std::string(1, '\x01') + le32(8) + le32(0),
                                          kVersionMessage);
}

TEST(PakFile, ShortFilesAndOutOfRangeNumbersFailWithTheReadMessage) {
    expectFailure<slib::OperatingSystemErrnoException>("", kReadFailure);
    // Five bytes in all, so the file ends inside the four-byte position.
    expectFailure<slib::OperatingSystemErrnoException>(std::string("PAK\x01", 4) + "\x08",
                                                       kReadFailure);
    // Catalogue position beyond the end of the file.
    expectFailure<slib::OperatingSystemErrnoException>(std::string("PAK\x01", 4) + le32(1000),
                                                       kReadFailure);
    // A length of 4 GiB - 1 is refused before anything is set aside.
    expectFailure<slib::OperatingSystemErrnoException>(
        std::string("PAK\x01", 4) + le32(8) + le32(0xFFFFFFFFu) + "abc", kReadFailure);
}

TEST(PakFile, CatalogueEndsAtItsFirstStoredZeroByte) {
    // The zero is added after scrambling, so it is a zero in the file itself. The stored length
    // covers the garbage too, yet the text must stop before it.
    const std::string stored = scrambled("<PAK/>") + std::string(1, '\0') + "garbage";
    EXPECT_EQ(readCatalogue(pakFile('\x01', stored)), "<PAK/>");
}

TEST(PakFile, WriterPlacesTransformsBeforeTheCatalogue) {
    const auto t = makeTransform<double>(48000, 0, 2, 1, 2, {{0.5, 0.25}, {-1.0, 0.125}});
    PakFileWriter writer;
    const std::uint32_t first = writer.addTransform(t, strans::Binary32);
    const std::uint32_t second = writer.addTransform(t, strans::Packed16);
    // The first transform follows the eight header bytes directly. The returned offsets count from
    // the start of the file, which is why they can be passed to seekg below.
    EXPECT_EQ(first, 8u);
    EXPECT_GT(second, first);
    writer.finish("<PAK Tag=\"t\"/>");
    EXPECT_THROW(writer.addTransform(t, strans::Binary32), slib::BadStateException);

    EXPECT_EQ(readCatalogue(writer.bytes()), "<PAK Tag=\"t\"/>");
    for (const std::uint32_t offset : {first, second}) {
        std::istringstream in(writer.bytes(), std::ios_base::binary);
        in.seekg(offset);
        strans::TimeDomainTransform<double, 1> back;
        // The same call reads both forms without being told which one was written.
        strans::readTransform(in, back);
        EXPECT_EQ(back.sampleRate, 48000);
        EXPECT_EQ(back.filters.getRows(), 1u);
        EXPECT_EQ(back.filters.getCols(), 2u);
        // The tolerance leaves room for the rounding of the 16-bit form.
        EXPECT_NEAR(back.filters[1][0], -1.0, 1e-4);
    }
}

TEST(PakFile, WriterRefusesWhatAReaderWouldCutShortAndUnknownForms) {
    PakFileWriter writer;
    const auto t = makeTransform<double>(48000, 0, 1, 1, 1, {{1.0}});
    EXPECT_THROW(writer.addTransform(t, 8), slib::BadParameterException);
    EXPECT_THROW(writer.addTransform(t, strans::Text), slib::BadParameterException);
    // This character equals the key and would be stored as zero, where a reader stops, so the
    // writer refuses it.
    EXPECT_THROW(writer.finish(std::string(1, static_cast<char>(kPakCatalogueKey))),
                 slib::BadDataException);
    // The failed finish leaves the writer unfinished, and saving is refused for that state.
    EXPECT_THROW(writer.save("/nonexistent"), slib::BadStateException);
}

TEST(PakFile, SavedFileReadsBack) {
    qvtest::TempDir dir;
    PakFileWriter writer;
    writer.finish("<PAK/>");
    writer.save(dir.file("a.pfl"));
    EXPECT_EQ(qvtest::readFileBytes(dir.file("a.pfl")), writer.bytes());
}

}  // namespace
}  // namespace vell3::fl
