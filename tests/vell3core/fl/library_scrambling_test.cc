/*
 * Checks the two in-place scramblings, one for library text and one for packed catalogues, through
 * their key bytes and through the rule that applying either twice restores the text.
 */
#include "vell3core/fl/library_scrambling.h"

#include <gtest/gtest.h>

namespace vell3::fl {
namespace {

TEST(LibraryScrambling, LibraryTextUsesTheFiveKeyBytesByPosition) {
    // Zero bytes come back as the key bytes themselves. Seven is more than five, so positions 5
    // and 6 show the key starting again at its bytes 0 and 1.
    std::string text(7, '\0');
    scrambleLibraryText(text);
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(text[i]), kLibraryTextKey[i % 5]) << i;
}

TEST(LibraryScrambling, ScramblingTwiceGivesTheTextBack) {
    const std::string original = "<FormatLibrary Tag=\"std\">\n</FormatLibrary>\n";
    std::string text = original;
    scrambleLibraryText(text);
    EXPECT_NE(text, original);
    scrambleLibraryText(text);
    EXPECT_EQ(text, original);

    scramblePakCatalogue(text);
    EXPECT_NE(text, original);
    scramblePakCatalogue(text);
    EXPECT_EQ(text, original);
}

TEST(LibraryScrambling, PakCatalogueOfAsciiTextNeverHoldsAZeroByte) {
    std::string text;
    // A byte turns to zero only if it equals the key, so this proves the key lies outside 1 to
    // 127. A stored zero would end the catalogue early for the reader.
    for (int c = 1; c < 128; ++c)
        text += static_cast<char>(c);
    scramblePakCatalogue(text);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(static_cast<std::uint8_t>(text[0]), 1 ^ kPakCatalogueKey);
}

}  // namespace
}  // namespace vell3::fl
