/*
 * Tests single speakers, sets of speakers, and setups that add a format name to a set. They cover
 * type names, the XML form, equality, the bass-role check and the messages for refused input.
 * Values come from makeSpeaker, from readSet or from literal XML, and the results are compared
 * with expected values or text. A set reads and writes its speakers as child elements, so a
 * speaker's errors also surface when a set is read. Refusals are exceptions, and messageOf turns
 * them into text for comparison.
 */
#include "vell3core/spk/speakers.h"

#include <gtest/gtest.h>

#include "support/messages.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/spk/audience_arrangement.h"
#include "vell3core/spk/standard_channels.h"

namespace {

using vell3::spk::Speaker;
using vell3::spk::SpeakerSet;

using qvtest::compact;

// Takes type and role as plain ints, which lets a test build a speaker with a type that has no
// name, such as 3 or -1.
Speaker makeSpeaker(const std::string& label, double x, double y, double z, int type, int role) {
    Speaker s;
    s.Label = label;
    s.Location.x = x;
    s.Location.y = y;
    s.Location.z = z;
    s.Type = type;
    s.Role = role;
    return s;
}

// Passing true makes read insist on the element name "SpeakerSet". Text that is refused throws out
// of this helper, so it suits valid documents only.
SpeakerSet readSet(const std::string& text) {
    slib::SXMLNode node(text);
    SpeakerSet set;
    set.read(node, true);
    return set;
}

using qvtest::messageOf;

// Case is ignored, but nothing else is forgiven: the hyphen in "Sub-Woofer" is required, and
// "small " fails because of its trailing space.
TEST(SpeakerType, ParsesAnyCaseAndQuotesRefusedTextAsRead) {
    const struct {
        const char* text;
        int type;
    } accepted[] = {
        {"Normal", 0}, {"normal", 0},     {"NORMAL", 0},     {"small", 1},      {"Small", 1},
        {"sMaLl", 1},  {"Sub-Woofer", 2}, {"sub-woofer", 2}, {"SUB-WOOFER", 2},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(vell3::spk::parseSpeakerType(c.text), c.type) << c.text;
    // The message must quote the text untouched, so the trailing space stays and an empty text
    // shows as a pair of quotes.
    for (const char* text : {"SubWoofer", "Sub Woofer", "small ", "", "Tweeter"}) {
        EXPECT_EQ(messageOf([&] { vell3::spk::parseSpeakerType(text); }),
                  std::string("Unknown speaker type '") + text + "'.");
    }
}

TEST(SpeakerType, NamesAndUnnameableTypes) {
    EXPECT_EQ(vell3::spk::speakerTypeName(0), "Normal");
    EXPECT_EQ(vell3::spk::speakerTypeName(1), "Small");
    EXPECT_EQ(vell3::spk::speakerTypeName(2), "Sub-Woofer");
    // The line number and path are part of the compared text. They are fixed wording and must stay
    // as they are even if the code that raises the message moves.
    const std::string expected =
        "There was an assertion failure on line 124 of file '..\\src\\vell3core\\speakers'. "
        "The assertion was: Line should never be reached.";
    // One value just above and one just below the named range of 0 to 2.
    for (int type : {3, -1}) {
        Speaker s = makeSpeaker("S", 0, 0, 0, type, 0);
        // The caller owns the node that write returns. The delete would free it if write returned
        // instead of throwing.
        EXPECT_EQ(messageOf([&] { delete s.write(); }), expected) << type;
    }
}

TEST(Speaker, DefaultsAreANormalGeneralSpeakerAtTheOrigin) {
    const Speaker s;
    EXPECT_EQ(s.Label, "");
    EXPECT_EQ(s.Location.x, 0.0);
    EXPECT_EQ(s.Location.y, 0.0);
    EXPECT_EQ(s.Location.z, 0.0);
    EXPECT_EQ(s.Type, vell3::spk::Normal);
    EXPECT_EQ(s.Role, vell3::ChannelRole::General);
}

TEST(Speaker, ReadsAndWritesItsElement) {
    // The unknown attribute and the extra child are ignored, and type and role are accepted in
    // lower case.
    slib::SXMLNode node(R"(<Speaker Label="Sub" Type="sub-woofer" Role="basslfe" Extra="x">)"
                        R"(<Other/><Location X="0.123456789012" Y="-1" Z="2.5"/></Speaker>)");
    Speaker s;
    s.read(node);
    // Reading keeps all twelve digits of X. Rounding to nine happens only on writing, which also
    // restores the standard spelling of type and role.
    EXPECT_EQ(s, makeSpeaker("Sub", 0.123456789012, -1, 2.5, vell3::spk::SubWoofer,
                             vell3::ChannelRole::BassLFE));
    EXPECT_EQ(compact(s.write()), R"(<Speaker Label="Sub" Role="BassLFE" Type="Sub-Woofer">)"
                                  R"(<Location X="0.123456789" Y="-1" Z="2.5"/></Speaker>)");
}

TEST(Speaker, GeneralRoleIsNotWrittenAndAbsentRoleReadsGeneral) {
    const Speaker s = makeSpeaker("L", 1, 0, 0, vell3::spk::Small, vell3::ChannelRole::General);
    const std::string text = compact(s.write());
    EXPECT_EQ(text, R"(<Speaker Label="L" Type="Small"><Location X="1" Y="0" Z="0"/></Speaker>)");
    // Every field starts with a value different from the expected one, so a field that read failed
    // to set would show. In particular, the missing Role must reset FrontLeft to General and not
    // leave it alone.
    Speaker back = makeSpeaker("?", 9, 9, 9, 0, vell3::ChannelRole::FrontLeft);
    back.read(slib::SXMLNode(text));
    EXPECT_EQ(back, s);
}

TEST(Speaker, EqualityIsExactInEveryField) {
    const Speaker base = makeSpeaker("A", 1, 2, 3, 1, 4);
    EXPECT_EQ(base, makeSpeaker("A", 1, 2, 3, 1, 4));
    EXPECT_NE(base, makeSpeaker("a", 1, 2, 3, 1, 4));
    // nextafter gives the neighbouring double, the smallest change possible, so any tolerance on a
    // coordinate would make this fail.
    EXPECT_NE(base, makeSpeaker("A", std::nextafter(1.0, 2.0), 2, 3, 1, 4));
    EXPECT_NE(base, makeSpeaker("A", 1, std::nextafter(2.0, 0.0), 3, 1, 4));
    EXPECT_NE(base, makeSpeaker("A", 1, 2, std::nextafter(3.0, 4.0), 1, 4));
    EXPECT_NE(base, makeSpeaker("A", 1, 2, 3, 0, 4));
    EXPECT_NE(base, makeSpeaker("A", 1, 2, 3, 1, 5));
}

TEST(Speaker, BadElementsAreRefusedWithTheirMessages) {
    // Each document has a single fault, so the expected message does not depend on the order in
    // which read makes its checks.
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {R"(<Spk Label="A" Type="Normal"><Location X="0" Y="0" Z="0"/></Spk>)",
         "A label was 'Spk', but 'Speaker' was expected."},
        {R"(<Speaker Type="Normal"><Location X="0" Y="0" Z="0"/></Speaker>)",
         "Attribute 'Label' not found in 'Speaker'."},
        {R"(<Speaker Label="A"><Location X="0" Y="0" Z="0"/></Speaker>)",
         "Attribute 'Type' not found in 'Speaker'."},
        {R"(<Speaker Label="A" Type="Normal"/>)", "Child 'Location' not found in 'Speaker'."},
        {R"(<Speaker Label="A" Type="Normal"><Location X="0" Y="0" Z="0"/>)"
         R"(<Location X="0" Y="0" Z="0"/></Speaker>)",
         "Child 'Location' found more than once in 'Speaker'."},
        {R"(<Speaker Label="A" Type="Huge"><Location X="0" Y="0" Z="0"/></Speaker>)",
         "Unknown speaker type 'Huge'."},
        {R"(<Speaker Label="A" Type="Normal" Role="Front Left"><Location X="0" Y="0" Z="0"/>)"
         R"(</Speaker>)",
         "Unknown channel name 'Front Left'."},
    };
    for (const auto& c : cases) {
        slib::SXMLNode node(c.document);
        Speaker s;
        EXPECT_EQ(messageOf([&] { s.read(node); }), c.message) << c.document;
    }
}

// A speaker passes when it is a sub-woofer with a bass role, or neither. The two ways to break
// this have separate messages, and Small counts as an ordinary speaker here.
TEST(Speaker, CheckMatchesBassRolesWithSubWoofers) {
    using vell3::ChannelRole;
    const char* const ok = "(no exception)";
    const char* const bassOnNormal = "Bass channels should be sent to sub-woofers.";
    const char* const subWithoutBass = "Subwoofers should be given bass roles.";
    const struct {
        int type;
        int role;
        const char* message;
    } cases[] = {
        {vell3::spk::SubWoofer, ChannelRole::BassLFE, ok},
        {vell3::spk::SubWoofer, ChannelRole::BassManaged, ok},
        {vell3::spk::Normal, ChannelRole::FrontLeft, ok},
        {vell3::spk::Small, ChannelRole::General, ok},
        {vell3::spk::Normal, ChannelRole::BassLFE, bassOnNormal},
        {vell3::spk::Small, ChannelRole::BassManaged, bassOnNormal},
        {vell3::spk::SubWoofer, ChannelRole::FrontLeft, subWithoutBass},
        {vell3::spk::SubWoofer, ChannelRole::General, subWithoutBass},
    };
    for (const auto& c : cases) {
        const Speaker s = makeSpeaker("S", 0, 0, 0, c.type, c.role);
        EXPECT_EQ(messageOf([&] { s.check(); }), c.message) << c.type << " " << c.role;
    }
}

TEST(SpeakerSet, DefaultsAndMinimalDocument) {
    const SpeakerSet fresh;
    EXPECT_EQ(fresh.getCount(), 0u);
    EXPECT_FALSE(fresh.DiscardDistance);
    EXPECT_EQ(fresh.AudienceArrangement, vell3::Audience::Forward);
    EXPECT_EQ(fresh.BassCrossoverFrequency, 85.0);

    // DiscardDistance is the only attribute a set must have. It is read here in lower case and
    // written back as "True".
    const SpeakerSet read = readSet(R"(<SpeakerSet DiscardDistance="true"/>)");
    EXPECT_EQ(read.getCount(), 0u);
    EXPECT_TRUE(read.DiscardDistance);
    EXPECT_EQ(read.AudienceArrangement, vell3::Audience::Forward);
    EXPECT_EQ(read.BassCrossoverFrequency, 85.0);
    // The arrangement is written even at its default, while the crossover frequency is left out at
    // its default of 85.
    EXPECT_EQ(compact(read.write()),
              R"(<SpeakerSet AudienceArrangement="Forward" DiscardDistance="True"/>)");
}

TEST(SpeakerSet, ReadsSpeakersInOrderIgnoringOtherChildren) {
    // Element names are case-sensitive, unlike speaker types. The lower-case "speaker" has no
    // Location, so it would cause an error if it were read as a speaker and not skipped.
    const SpeakerSet set = readSet(
        R"(<SpeakerSet DiscardDistance="False" AudienceArrangement="Forward/Upright">)"
        R"(<Speaker Label="A" Type="Normal"><Location X="1" Y="0" Z="0"/></Speaker>)"
        R"(<Note/><speaker Label="x" Type="Normal"/>)"
        R"(<Speaker Label="B" Type="Small" Role="SideLeft"><Location X="0" Y="1" Z="0"/></Speaker>)"
        R"(</SpeakerSet>)");
    ASSERT_EQ(set.getCount(), 2u);
    // The final 0 is the General role, taken because the element has no Role.
    EXPECT_EQ(set[0], makeSpeaker("A", 1, 0, 0, 0, 0));
    EXPECT_EQ(set[1], makeSpeaker("B", 0, 1, 0, 1, vell3::ChannelRole::SideLeft));
    EXPECT_EQ(set.AudienceArrangement, vell3::Audience::ForwardUpright);
}

TEST(SpeakerSet, ReadingReplacesEverything) {
    SpeakerSet set = readSet(R"(<SpeakerSet DiscardDistance="True" AudienceArrangement="Free" )"
                             R"(BassCrossoverFrequency="120"><Speaker Label="A" Type="Normal">)"
                             R"(<Location X="1" Y="0" Z="0"/></Speaker></SpeakerSet>)");
    // The second document names no speakers, arrangement or crossover. The old speaker, "Free" and
    // 120 must all give way to defaults, or the set would differ from a new one.
    set.read(slib::SXMLNode(R"(<SpeakerSet DiscardDistance="False"/>)"), true);
    EXPECT_EQ(set, SpeakerSet());
}

// The factor is applied while reading: with a scale of 2, 0.5 becomes 1 and -0.25 becomes -0.5.
// The text written later holds the scaled coordinates, so repeating Scale there would enlarge them
// again on the next read.
TEST(SpeakerSet, ScaleMultipliesLocationsAndIsNeverWritten) {
    const SpeakerSet set =
        readSet(R"(<SpeakerSet DiscardDistance="False" Scale="2">)"
                R"(<Speaker Label="A" Type="Normal"><Location X="1" Y="0" Z="0.5"/></Speaker>)"
                R"(<Speaker Label="B" Type="Normal"><Location X="-0.25" Y="3" Z="0"/></Speaker>)"
                R"(</SpeakerSet>)");
    EXPECT_EQ(set[0], makeSpeaker("A", 2, 0, 1, 0, 0));
    EXPECT_EQ(set[1], makeSpeaker("B", -0.5, 6, 0, 0, 0));
    EXPECT_EQ(compact(set.write()),
              R"(<SpeakerSet AudienceArrangement="Forward" DiscardDistance="False">)"
              R"(<Speaker Label="A" Type="Normal"><Location X="2" Y="0" Z="1"/></Speaker>)"
              R"(<Speaker Label="B" Type="Normal"><Location X="-0.5" Y="6" Z="0"/></Speaker>)"
              R"(</SpeakerSet>)");
}

TEST(SpeakerSet, CrossoverIsWrittenOnlyWhenItDiffersFromTheDefault) {
    // Values within a small tolerance of 85 are treated as the default: 84.999995 is left out,
    // while 84.9 is written. Zero is an ordinary value and is written. NaN is left out too, so it
    // does not survive a round trip: a missing attribute reads as 85.
    const struct {
        double frequency;
        const char* written;  // null: not written
    } cases[] = {
        {85.0, nullptr},      {85.000001, nullptr},
        {84.999995, nullptr}, {85.1, "85.1"},
        {84.9, "84.9"},       {120.0, "120"},
        {0.0, "0"},           {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const auto& c : cases) {
        SpeakerSet set;
        set.BassCrossoverFrequency = c.frequency;
        // The unique_ptr frees the node even when the ASSERT below leaves the test early.
        std::unique_ptr<slib::SXMLNode> node(set.write());
        const auto it = node->attributes.find("BassCrossoverFrequency");
        if (c.written == nullptr) {
            EXPECT_EQ(it, node->attributes.end()) << c.frequency;
        } else {
            // An ASSERT and not an EXPECT, because the next statement dereferences the iterator.
            ASSERT_NE(it, node->attributes.end()) << c.frequency;
            EXPECT_EQ(it->second, c.written);
        }
    }
    // "0" is accepted for DiscardDistance as well as the words.
    EXPECT_EQ(readSet(R"(<SpeakerSet DiscardDistance="0" BassCrossoverFrequency="85.1"/>)")
                  .BassCrossoverFrequency,
              85.1);
}

TEST(SpeakerSet, EveryArrangementIsWrittenByName) {
    // The index is the arrangement's numeric value, so the order of names matters. The last value,
    // 3, is the sum of Upright (1) and Forward (2).
    const char* const names[] = {"Free", "Upright", "Forward", "Forward/Upright"};
    for (int a = 0; a < 4; ++a) {
        SpeakerSet set;
        set.AudienceArrangement = a;
        std::unique_ptr<slib::SXMLNode> node(set.write());
        // Indexing adds an empty entry if the attribute is missing, so an omission shows up as a
        // mismatch with the name.
        EXPECT_EQ(node->attributes["AudienceArrangement"], names[a]);
        SpeakerSet back;
        back.read(*node, true);
        EXPECT_EQ(back.AudienceArrangement, a);
    }
}

TEST(SpeakerSet, BadDocumentsAreRefusedWithTheirMessages) {
    // Arrangement names must match in case, unlike speaker types, and a number followed by other
    // text, such as "85Hz", is refused as a whole. The last case turns the label check off, so its
    // element name "Any" is not what fails.
    const struct {
        const char* document;
        bool checkLabel;
        const char* message;
    } cases[] = {
        {R"(<SpeakerSetup DiscardDistance="False"/>)", true,
         "A label was 'SpeakerSetup', but 'SpeakerSet' was expected."},
        {R"(<SpeakerSet/>)", true, "Attribute 'DiscardDistance' not found in 'SpeakerSet'."},
        {R"(<SpeakerSet DiscardDistance="yes"/>)", true,
         "Unable to parse string 'yes' as 'True' or 'False'."},
        {R"(<SpeakerSet DiscardDistance="False" AudienceArrangement="forward"/>)", true,
         "Unknown audience arrangement 'forward'."},
        {R"(<SpeakerSet DiscardDistance="False" Scale="two"/>)", true,
         "Unable to parse floating-point number 'two'."},
        {R"(<SpeakerSet DiscardDistance="False" BassCrossoverFrequency="85Hz"/>)", true,
         "Unable to parse floating-point number '85Hz'."},
        // A speaker fails before the set's own attributes are looked at.
        {R"(<Any><Speaker Label="A" Type="Woofer"><Location X="0" Y="0" Z="0"/></Speaker></Any>)",
         false, "Unknown speaker type 'Woofer'."},
    };
    for (const auto& c : cases) {
        slib::SXMLNode node(c.document);
        SpeakerSet set;
        EXPECT_EQ(messageOf([&] { set.read(node, c.checkLabel); }), c.message) << c.document;
    }
}

TEST(SpeakerSet, EqualityToleratesTinyCrossoverDifferencesOnly) {
    SpeakerSet a;
    // append returns a reference to the new element, so assigning to it fills the slot in place.
    a.append() = makeSpeaker("A", 1, 0, 0, 0, 0);
    SpeakerSet b = a;
    EXPECT_EQ(a, b);
    // A difference of 0.000005 is within the tolerance and 0.00002 is outside it, so the limit
    // lies between the two.
    b.BassCrossoverFrequency = 85.000005;
    EXPECT_EQ(a, b);
    b.BassCrossoverFrequency = 85.00002;
    EXPECT_NE(a, b);
    b.BassCrossoverFrequency = std::numeric_limits<double>::quiet_NaN();
    // Compared with itself on purpose: a NaN crossover makes a set unequal to every set, including
    // itself.
    EXPECT_NE(b, b);

    // Copying a again removes the previous change, here the NaN, which would otherwise make each
    // later inequality pass for the wrong reason.
    b = a;
    b.DiscardDistance = true;
    EXPECT_NE(a, b);
    b = a;
    b.AudienceArrangement = vell3::Audience::Free;
    EXPECT_NE(a, b);
    b = a;
    // The tolerance does not extend to locations: even the smallest positive double differs from
    // 0.
    b[0].Location.z = std::numeric_limits<double>::denorm_min();
    EXPECT_NE(a, b);
    b = a;
    b.append() = makeSpeaker("B", 0, 0, 0, 0, 0);
    EXPECT_NE(a, b);
}

TEST(SpeakerSetup, CarriesItsFormatName) {
    slib::SXMLNode node(
        R"(<SpeakerSetup Format="Stereo" DiscardDistance="False">)"
        R"(<Speaker Label="L" Type="Normal"><Location X="1" Y="1" Z="0"/></Speaker></SpeakerSetup>)");
    vell3::spk::SpeakerSetup setup;
    // No label flag is passed here: a setup checks for its own element name, as the refusal of
    // "SpeakerSet" below shows.
    setup.read(node);
    EXPECT_EQ(setup.Format, "Stereo");
    ASSERT_EQ(setup.getCount(), 1u);
    EXPECT_EQ(compact(setup.write()),
              R"(<SpeakerSetup AudienceArrangement="Forward" DiscardDistance="False" )"
              R"(Format="Stereo"><Speaker Label="L" Type="Normal">)"
              R"(<Location X="1" Y="1" Z="0"/></Speaker></SpeakerSetup>)");
    vell3::spk::SpeakerSetup other = setup;
    EXPECT_EQ(other, setup);
    // The format name takes part in equality and is compared with case, so "stereo" is not
    // "Stereo".
    other.Format = "stereo";
    EXPECT_NE(other, setup);

    vell3::spk::SpeakerSetup wrong;
    EXPECT_EQ(
        messageOf([&] { wrong.read(slib::SXMLNode(R"(<SpeakerSet DiscardDistance="0"/>)")); }),
        "A label was 'SpeakerSet', but 'SpeakerSetup' was expected.");
    // DiscardDistance is supplied so that the missing Format is the only fault left to report.
    EXPECT_EQ(
        messageOf([&] { wrong.read(slib::SXMLNode(R"(<SpeakerSetup DiscardDistance="0"/>)")); }),
        "Attribute 'Format' not found in 'SpeakerSetup'.");
}

}  // namespace
