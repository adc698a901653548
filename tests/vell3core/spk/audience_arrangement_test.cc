/*
 * Checks the mapping between audience arrangement values and their names in both directions.
 * Unknown text and unknown values fail with different exception types, and both messages are
 * compared in full.
 */
#include "vell3core/spk/audience_arrangement.h"

#include <gtest/gtest.h>

#include <string>

#include "slib/exceptions.h"

namespace {

TEST(AudienceArrangement, NamesAndValuesRoundTrip) {
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "Free"}, {1, "Upright"}, {2, "Forward"}, {3, "Forward/Upright"}};
    for (const auto& c : cases) {
        EXPECT_EQ(vell3::audienceArrangementName(c.value), c.name);
        EXPECT_EQ(vell3::parseAudienceArrangementName(c.name), c.value);
    }
    // Pins the named constant to the number used in the table above.
    EXPECT_EQ(vell3::Audience::Forward, 2);
}

TEST(AudienceArrangement, ParsingIsExactAndCaseSensitive) {
    // Each text differs from a valid name by letter case, a space, or a wrong or absent separator;
    // the last is empty. None may be trimmed or folded into a match.
    for (const char* text : {"forward", "FORWARD", "Forward ", " Forward", "Forward/upright",
                             "Forward\\Upright", "ForwardUpright", ""}) {
        try {
            vell3::parseAudienceArrangementName(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Unknown audience arrangement '") + text + "'.");
        }
    }
}

TEST(AudienceArrangement, ValuesOutsideTheTableAreIntegrityFailures) {
    // The line number and the backslash path belong to the expected text, so they must stay the
    // same wherever the function itself lives.
    const std::string expected =
        "There was an assertion failure on line 22 of file "
        "'..\\src\\vell3core\\audiencearrangement'. The assertion was: Line should never be "
        "reached.";
    // 4 and -1 sit directly beyond the two ends of the valid range.
    for (int value : {4, 5, -1}) {
        try {
            vell3::audienceArrangementName(value);
            ADD_FAILURE() << "named " << value;
        } catch (const slib::IntegrityFailureException& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

}  // namespace
