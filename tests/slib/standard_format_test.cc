/*
 * Checks the tables that tie each standard format value to a stored name, a display name and a
 * list of channel names. Stored names are tested in both directions, from value to text and back,
 * while the other two tables are only read by value. Values outside the tables and texts that
 * match no name must raise an exception with an exact message. The valid values run from 0 to 9,
 * and the expected tables are indexed by value, so their order has to follow the numbering of the
 * formats.
 */
#include "slib/standard_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace {

using slib::StandardFormat;

TEST(StandardFormat, NamesRoundTrip) {
    const char* names[] = {"Unknown",         "Mono",
                           "Stereo",          "Headphone Stereo",
                           "Surround Stereo", "Quad",
                           "Surround 5.1",    "Surround 5.1 (ITU)",
                           "Surround 7.1",    "Surround 7.1 (Wide)"};
    // The loop runs to the library's own count while names has ten entries, so a format added to
    // the library needs an entry here too, or the index runs past the array.
    for (std::int32_t value = 0; value < slib::standardFormatCount; ++value) {
        const auto format = static_cast<StandardFormat>(value);
        EXPECT_EQ(slib::standardFormatName(format), names[value]);
        EXPECT_EQ(slib::parseStandardFormat(names[value]), format);
    }
    // "Unknown" is a name like the others and parses to its value. It is not the answer for text
    // that fails to parse.
    EXPECT_EQ(slib::parseStandardFormat("Unknown"), slib::standardFormatUnknown);
}

TEST(StandardFormat, UnknownNamesAreRefused) {
    // Each text misses a real name by a little: letter case, a blank after or before, nothing at
    // all, a missing blank before the bracket, or a number in place of a name. Matching is
    // therefore exact, with no trimming.
    for (const char* text : {"stereo", "Surround 5.1 ", " Mono", "", "Surround 5.1(ITU)", "7"}) {
        try {
            slib::parseStandardFormat(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Unknown standard format '") + text + "'.");
        }
    }
}

TEST(StandardFormat, NameOfValueOutOfRange) {
    // 10 is the first value past the last format. The last entry is the smallest 32-bit integer,
    // written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied.
    for (std::int32_t value : {10, 11, 1000, -1, -2147483647 - 1}) {
        try {
            slib::standardFormatName(static_cast<StandardFormat>(value));
            ADD_FAILURE() << "accepted " << value;
        } catch (const slib::IntegrityFailureException& e) {
            // The line number and path are part of the compared text, so they have to stay as they
            // are even when the library's source moves.
            EXPECT_STREQ(
                e.what(),
                "There was an assertion failure on line 48 of file '..\\src\\slib\\standardformats'. "
                "The assertion was: Line should never be reached.");
        }
    }
}

TEST(StandardFormat, ChannelNames) {
    using V = std::vector<std::string>;
    const V stereo = {"Left", "Right"};
    struct Case {
        StandardFormat format;
        V names;
    };
    // The order within each list counts, as the vectors are compared element by element. Quad has
    // its back pair third and fourth, while in the surround formats the centre and bass come
    // before it.
    const Case cases[] = {
        {slib::standardFormatMono, {"Output"}},
        {slib::standardFormatStereo, stereo},
        {slib::standardFormatHeadphoneStereo, stereo},
        {slib::standardFormatSurroundStereo, stereo},
        {slib::standardFormatQuad, {"Front Left", "Front Right", "Back Left", "Back Right"}},
        {slib::standardFormatSurround51,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left",
          "Back Right"}},
        {slib::standardFormatSurround51ITU,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Side Left",
          "Side Right"}},
        {slib::standardFormatSurround71,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left", "Back Right",
          "Side Left", "Side Right"}},
        {slib::standardFormatSurround71Wide,
         {"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left", "Back Right",
          "Front Left of Centre", "Front Right of Centre"}},
    };
    for (const auto& c : cases) {
        // The vector starts with entries that must vanish: the call replaces the content and does
        // not append to it.
        V names = {"stale", "entries", "here"};
        slib::standardFormatChannelNames(names, c.format);
        EXPECT_EQ(names, c.names) << slib::standardFormatName(c.format);
    }
}

TEST(StandardFormat, ChannelNamesRefused) {
    // 0 is refused here although it has a name and a display name, because the unknown format has
    // no channels to list.
    for (std::int32_t value : {0, 10, 11, -1, -2147483647 - 1}) {
        std::vector<std::string> names = {"stale"};
        try {
            slib::standardFormatChannelNames(names, static_cast<StandardFormat>(value));
            ADD_FAILURE() << "accepted " << value;
        } catch (const slib::BadDataException& e) {
            EXPECT_STREQ(e.what(), "Channel names are unavailable for this standard format.");
        }
        // The output is emptied even when the call throws, so a caller that catches the exception
        // does not keep the channel names of an earlier format.
        EXPECT_TRUE(names.empty()) << value;
    }
}

}  // namespace

TEST(StandardFormat, DisplayNames) {
    // These texts differ from the stored names, for example "Headphones" against "Headphone
    // Stereo", so a display name cannot in general be parsed back.
    const char* const expected[] = {"Unknown",
                                    "Mono",
                                    "Stereo",
                                    "Headphones",
                                    "Surround (Stereo)",
                                    "Quadraphonic",
                                    "5.1 Surround",
                                    "5.1 Surround (ITU)",
                                    "7.1 Surround",
                                    "7.1 Surround (Wide)"};
    for (std::int32_t value = 0; value < 10; ++value)
        EXPECT_EQ(slib::standardFormatDisplayName(value), expected[value]) << value;
}

TEST(StandardFormat, DisplayNameOfValueOutOfRange) {
    for (std::int32_t value : {10, 255, -1, -2147483647 - 1}) {
        try {
            // This function takes the plain integer, so no cast is needed and out-of-range numbers
            // reach it directly.
            slib::standardFormatDisplayName(value);
            ADD_FAILURE() << "accepted " << value;
        } catch (const slib::IntegrityFailureException& e) {
            // Differs from the message of standardFormatName only in its line number, 78 against
            // 48, which tells the two failures apart.
            EXPECT_STREQ(
                e.what(),
                "There was an assertion failure on line 78 of file '..\\src\\slib\\standardformats'. "
                "The assertion was: Line should never be reached.");
        }
    }
}
