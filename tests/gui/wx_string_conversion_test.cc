/*
 * Checks that the two conversions pair each byte with the character of the same code, so only
 * characters above 255 are lost.
 */
#include "gui/wx_string_conversion.h"

#include <gtest/gtest.h>

TEST(WxStringConversion, EveryByteRoundTripsAsTheCharacterWithItsCode) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const wxString text = slib::toWxString(all);
    ASSERT_EQ(text.length(), 256u);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text[static_cast<size_t>(b)].GetValue(), static_cast<wxUint32>(b));
    EXPECT_EQ(slib::fromWxString(text), all);
}

TEST(WxStringConversion, CharactersBeyondLatin1BecomeQuestionMarks) {
    wxString text = wxString::FromUTF8("Caf\xC3\xA9 \xE2\x82\xAC 5");  // "Café € 5"
    // The euro sign takes three UTF-8 bytes but is one character, so one question mark replaces
    // it.
    EXPECT_EQ(slib::fromWxString(text), "Caf\xE9 ? 5");
    EXPECT_EQ(slib::fromWxString(wxString()), "");
}
