/*
 * Checks that filter parameters turn into text, that choosing a type resets the gains, and that a
 * filter's running state returns to its start values. The text tests write the fields directly,
 * because going through setType would overwrite the gains under test. A type outside 0 to 3 has to
 * raise an exception instead of giving text.
 */
#include "vell3core/gf/filter_parameters.h"

#include <string>

#include <gtest/gtest.h>

#include "slib/exceptions.h"
#include "vell3core/gf/filter_state.h"

namespace {

using vell3::gf::FilterParameters;

TEST(FilterParameters, TextForms) {
    struct Case {
        std::int32_t type;
        std::int32_t slope;
        float gain;
        float gainHF;
        float gainLF;
        const char* text;
    };
    // Gains print with six significant digits, so 0.333333343 becomes 0.333333 and 1234567 becomes
    // 1.23457e+06. Type 1 leaves out gainLF, type 2 leaves out gainHF, and type 0 drops the gains
    // and the slope.
    const Case cases[] = {
        {0, 2, 0.5f, 0.5f, 0.5f, "Null"},
        {1, 0, 1.0f, 0.25f, 1.0f, "LowPass(gain=1,gainHF=0.25,slope=0)"},
        {2, 2, 0.1f, 1.0f, 0.333333343f, "HighPass(gain=0.1,gainLF=0.333333,slope=2)"},
        {3, 1, 0.0f, 1e-7f, 0.75f, "BandPass(gain=0,gainLF=0.75,gainHF=1e-07,slope=1)"},
        {1, 1, 1234567.0f, 0.5f, 1.0f, "LowPass(gain=1.23457e+06,gainHF=0.5,slope=1)"},
    };
    for (const Case& c : cases) {
        FilterParameters p;
        p.type = c.type;
        p.slope = c.slope;
        p.gain = c.gain;
        p.gainHF = c.gainHF;
        p.gainLF = c.gainLF;
        EXPECT_EQ(vell3::gf::filterParametersText(p), c.text);
    }
}

TEST(FilterParameters, OtherTypesAreIntegrityFailures) {
    for (std::int32_t type : {4, -1}) {
        FilterParameters p;
        p.type = type;
        try {
            vell3::gf::filterParametersText(p);
            ADD_FAILURE() << type;
        } catch (const slib::IntegrityFailureException& e) {
            EXPECT_NE(std::string(e.what()).find("'gfilterparameters_v9'"), std::string::npos);
        }
    }
}

TEST(FilterParameters, SettingTheTypeResetsGainsButKeepsTheSlope) {
    vell3::gf::FilterParametersWithDeletedFlag p;
    EXPECT_FALSE(p.deleted);
    p.slope = 2;
    p.gain = 0.1f;
    p.gainHF = 0.2f;
    p.gainLF = 0.3f;
    // All three gains go back to 1, even gainHF, which the text of a high pass does not show.
    p.setType(FilterParameters::kHighPass);
    EXPECT_EQ(p.type, 2);
    EXPECT_EQ(p.slope, 2);
    EXPECT_EQ(p.gain, 1.0f);
    EXPECT_EQ(p.gainHF, 1.0f);
    EXPECT_EQ(p.gainLF, 1.0f);
}

TEST(FilterState, ResetClearsEverything) {
    // Every field first gets a value that differs from its reset value, so a field that reset
    // skips fails its check.
    vell3::gf::FilterState s;
    for (float& h : s.history) {
        h = 3.0f;
    }
    s.cachedChannels = 4;
    s.currentGain = 0.0f;
    s.currentGainHF = 0.5f;
    s.currentGainLF = 0.25f;
    s.reset();
    for (float h : s.history) {
        EXPECT_EQ(h, 0.0f);
    }
    EXPECT_EQ(s.cachedChannels, -1);
    EXPECT_EQ(s.currentGain, 1.0f);
    EXPECT_EQ(s.currentGainHF, 1.0f);
    EXPECT_EQ(s.currentGainLF, 1.0f);
}

}  // namespace
