/*
 * Checks that approachToken turns the values 0 to 4 into their fixed texts and raises a data
 * exception, naming the number, for the other values tried.
 */
#include "vell3core/src/approach.h"

#include <climits>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

using vell3::src::Approach;

TEST(ApproachToken, EveryApproachHasItsToken) {
    struct Case {
        int value;
        const char* token;
    };
    // The cases go by number, so renumbering the enumerators fails here.
    const Case cases[] = {
        {0, "Off"}, {1, "Linear"}, {2, "SincLow"}, {3, "SincMedium"}, {4, "SincHigh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vell3::src::approachToken(static_cast<Approach>(c.value)), c.token);
    }
    EXPECT_EQ(vell3::src::approachToken(Approach::SincMedium), "SincMedium");
}

TEST(ApproachToken, OtherValuesAreBadData) {
    // 5 is the first value past the table.
    for (int value : {5, -1, 100, INT_MIN}) {
        try {
            vell3::src::approachToken(static_cast<Approach>(value));
            ADD_FAILURE() << value << " was accepted";
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unknown Approach::Enum value " + std::to_string(value) + ".");
        }
    }
}

}  // namespace
