/*
 * Checks the two-way mapping between channel role numbers and their names. Number to name must
 * give the exact stored spelling, while name to number must ignore letter case but no other
 * difference. A single table drives both directions. Text that matches no name must raise a data
 * exception that quotes it, and a number outside 0 to 12 must raise an integrity exception
 * instead.
 */
#include "vell3core/spk/standard_channels.h"

#include <gtest/gtest.h>

#include <string>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace {

struct RoleCase {
    int value;
    const char* name;
};

const RoleCase kRoles[] = {
    {0, "General"},     {1, "Inactive"},    {2, "FrontLeft"},
    {3, "FrontRight"},  {4, "FrontCentre"}, {5, "FrontCentreDialogue"},
    {6, "BassManaged"}, {7, "BassLFE"},     {8, "BackLeft"},
    {9, "BackRight"},   {10, "BackCentre"}, {11, "SideLeft"},
    {12, "SideRight"},
};

// Upper-cases every other letter, so the text is neither the stored form nor
// all one case.
std::string alternatingCase(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        // Even positions go up and odd ones go down, so "FrontLeft" becomes "FrOnTlEfT".
        if (i % 2 == 0 && c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
        if (i % 2 == 1 && c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

TEST(StandardChannels, EveryRoleHasItsStoredName) {
    for (const RoleCase& c : kRoles)
        EXPECT_EQ(vell3::channelRoleName(c.value), c.name) << c.value;
}

TEST(StandardChannels, EveryNameReadsBackInAnyLetterCase) {
    for (const RoleCase& c : kRoles) {
        const std::string name = c.name;
        EXPECT_EQ(vell3::parseChannelRoleName(name), c.value) << name;
        EXPECT_EQ(vell3::parseChannelRoleName(slib::toLowerCase(name)), c.value) << name;
        EXPECT_EQ(vell3::parseChannelRoleName(slib::toUpperCase(name)), c.value) << name;
        EXPECT_EQ(vell3::parseChannelRoleName(alternatingCase(name)), c.value) << name;
    }
}

TEST(StandardChannels, UnknownReadsAsGeneralAndWritesAsGeneral) {
    // This word does not survive a round trip: it reads as General, and writing that role back
    // gives "General".
    for (const char* text : {"unknown", "UNKNOWN", "Unknown", "uNkNoWn"}) {
        const int role = vell3::parseChannelRoleName(text);
        EXPECT_EQ(role, vell3::ChannelRole::General) << text;
        EXPECT_EQ(vell3::channelRoleName(role), "General");
    }
}

TEST(StandardChannels, RefusedNamesAreQuotedUnchanged) {
    // Near misses: blanks inside or around a name, a fragment, an extended name and empty text.
    // The match must cover the whole text without trimming.
    for (const char* text : {"Front Left", "FrontLeft ", " FrontLeft", "", "Left", "FRONT LEFT",
                             "FrontLeft\t", "BassLFE2"}) {
        try {
            vell3::parseChannelRoleName(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown channel name '") + text + "'.");
        }
    }
}

TEST(StandardChannels, ValuesOutsideTheTableAreIntegrityFailures) {
    // The line number and path are fixed parts of the expected text, whatever the real position of
    // the check.
    const std::string expected =
        "There was an assertion failure on line 42 of file "
        "'..\\src\\vell3core\\standardchannels'. The assertion was: Line should never be reached.";
    // 13 is the first number past the table, and -1 tests the lower bound.
    for (int value : {13, 14, 1000, -1}) {
        try {
            vell3::channelRoleName(value);
            ADD_FAILURE() << "named " << value;
        } catch (const slib::IntegrityFailureException& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

}  // namespace
