/*
 * Pins down how a Format is turned into XML, read back, compared and copied, and how a name is
 * reduced to a tag. The helpers parse text into a Format and write one out compactly, so round
 * trips are checked as exact string equality. Because of that, the sample texts must follow the
 * writer's attribute order and spacing. Failure cases compare whole messages, and the equality
 * test changes one property at a time.
 */
#include "vell3core/fl/format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace {

using vell3::fl::Format;
using vell3::fl::tagFromName;

// The attributes stand in alphabetical order because this text is also the expected output of the
// writer.
const char kMinimal[] =
    R"(<Format ChannelCount="2" FormatFamily="Stereo" IsLayout="True" IsPreset="False" )"
    R"(Name="Stereo" Tag="stereo"/>)";

Format readFormat(const std::string& text) {
    vell3::aspace::BasicAcousticFactory factory;
    Format f;
    Format::read(slib::SXMLNode(text), factory, f);
    return f;
}

std::string compact(const Format& f) {
    // Format::write returns a raw pointer that the caller owns, so it is wrapped at once and freed
    // after the text is made.
    std::unique_ptr<slib::SXMLNode> node(Format::write(f));
    return node->toText(slib::SXMLNode::styleCompact);
}

// The id sits between IsPreset and Name, its place in alphabetical order, so the result can serve
// as input and as expected output.
std::string withKelda(const std::string& value) {
    return R"(<Format ChannelCount="2" FormatFamily="Stereo" IsLayout="True" IsPreset="False" )"
           R"(KELDAFormat=")" +
           value + R"(" Name="Stereo" Tag="stereo"/>)";
}

TEST(TagFromName, KeepsLowerCaseLettersAndDigits) {
    // Upper case is lowered and everything except ASCII letters and digits is dropped: in the last
    // row both bytes of the accented letter vanish and Z becomes z, giving cafz9. A name without
    // usable characters gives an empty tag.
    const struct {
        const char* name;
        const char* tag;
    } cases[] = {
        {"Surround 5.1 (ITU)", "surround51itu"},
        {"7.1 Wide!", "71wide"},
        {"", ""},
        {"()-. !", ""},
        {"Caf\xC3\xA9 Z9", "cafz9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagFromName(c.name), c.tag) << c.name;
    }
}

TEST(Format, DefaultsAndMinimalRoundTrip) {
    const Format fresh;
    EXPECT_EQ(fresh.FormatFamily, 0);
    EXPECT_EQ(fresh.KELDAFormat, 0u);
    EXPECT_FALSE(fresh.Acoustic);
    EXPECT_FALSE(fresh.SpeakerSet);

    const Format f = readFormat(kMinimal);
    EXPECT_EQ(f.Tag, "stereo");
    EXPECT_EQ(f.FormatFamily, slib::standardFormatStereo);
    EXPECT_EQ(f.ChannelCount, 2u);
    EXPECT_TRUE(f.IsLayout);
    EXPECT_FALSE(f.IsPreset);
    EXPECT_EQ(f.KELDAFormat, 0u);
    // An id of zero is left out when writing, so text without the attribute comes back unchanged.
    EXPECT_EQ(compact(f), kMinimal);
}

TEST(Format, KELDAIdIsHexadecimal) {
    EXPECT_EQ(readFormat(withKelda("a1")).KELDAFormat, 0xA1u);
    EXPECT_EQ(readFormat(withKelda("A1")).KELDAFormat, 0xA1u);
    // Leading space is skipped and reading stops at the first character that does not fit, so this
    // gives ff, or 255.
    EXPECT_EQ(readFormat(withKelda(" ff zz")).KELDAFormat, 0xFFu);
    Format f = readFormat(kMinimal);
    f.KELDAFormat = 0xA1;
    // The id is written in lower case without a 0x prefix.
    EXPECT_EQ(compact(f), withKelda("a1"));

    // Text without a leading hexadecimal number leaves the id as it was.
    vell3::aspace::BasicAcousticFactory factory;
    Format kept;
    kept.KELDAFormat = 5;
    Format::read(slib::SXMLNode(withKelda("zz")), factory, kept);
    EXPECT_EQ(kept.KELDAFormat, 5u);
    // A missing attribute differs from an unreadable one: it resets the 5 kept above to 0.
    Format::read(slib::SXMLNode(kMinimal), factory, kept);
    EXPECT_EQ(kept.KELDAFormat, 0u);
}

TEST(Format, ModelAndSpeakerSetRoundTrip) {
    const std::string text =
        R"(<Format ChannelCount="4" FormatFamily="Unknown" IsLayout="False" IsPreset="False" )"
        R"(Name="FSA 1" Tag="fsa1"><Acoustic><FSAScheme Order="1"/></Acoustic>)"
        R"(<SpeakerSet AudienceArrangement="Forward" DiscardDistance="True"/></Format>)";
    const Format f = readFormat(text);
    ASSERT_TRUE(f.Acoustic);
    EXPECT_EQ(f.Acoustic->getName(), "Order 1 FSA");
    ASSERT_TRUE(f.SpeakerSet);
    EXPECT_TRUE(f.SpeakerSet->DiscardDistance);
    EXPECT_EQ(compact(f), text);

    // Copies share the model and the speaker set.
    const Format copy = f;
    // Comparing the raw pointers proves sharing; equal content alone would not. A change made
    // through one copy's speaker set is therefore visible in the other.
    EXPECT_EQ(copy.Acoustic.get(), f.Acoustic.get());
    EXPECT_EQ(copy.SpeakerSet.get(), f.SpeakerSet.get());
}

TEST(Format, ReadingFailures) {
    // The rows cover a wrong label, a missing attribute, an empty Acoustic node, an unknown model
    // type and a repeated child.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"(<Fmt/>)", "A label was 'Fmt', but 'Format' was expected."},
        {R"(<Format Tag="t" Name="n" FormatFamily="Stereo" IsLayout="True" IsPreset="True"/>)",
         "Attribute 'ChannelCount' not found in 'Format'."},
        {R"(<Format ChannelCount="2" FormatFamily="Stereo" IsLayout="True" IsPreset="False" )"
         R"(Name="n" Tag="t"><Acoustic/></Format>)",
         "A child count of 1 was expected in a 'Acoustic' node, but 0 was seen."},
        {R"(<Format ChannelCount="2" FormatFamily="Stereo" IsLayout="True" IsPreset="False" )"
         R"(Name="n" Tag="t"><Acoustic><Ambisonic/></Acoustic></Format>)",
         "Unknown acoustic type 'Ambisonic'."},
        {R"(<Format ChannelCount="2" FormatFamily="Stereo" IsLayout="True" IsPreset="False" )"
         R"(Name="n" Tag="t"><SpeakerSet DiscardDistance="True"/>)"
         R"(<SpeakerSet DiscardDistance="True"/></Format>)",
         "Child 'SpeakerSet' found more than once in 'Format'."},
    };
    for (const auto& c : cases) {
        try {
            readFormat(c.text);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const slib::StringException& e) {
            // Catching the base class lets one handler serve rows whose exception classes may
            // differ; the message tells the failures apart.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A negative count is rejected instead of wrapping round to a large unsigned value.
    EXPECT_THROW(readFormat(R"(<Format ChannelCount="-2" FormatFamily="Stereo" IsLayout="True" )"
                            R"(IsPreset="False" Name="n" Tag="t"/>)"),
                 slib::BadDataException);
}

TEST(Format, EqualityIgnoresKELDAAndComparesModelsByText) {
    Format a = readFormat(kMinimal);
    Format b = a;
    b.KELDAFormat = 9;
    EXPECT_EQ(a, b);

    a.Acoustic = vell3::aspace::AcousticPtr(new vell3::FSAScheme(2));
    EXPECT_NE(a, b);
    // A separate object of the same order compares equal, so models are not compared by pointer;
    // order 3 against order 2 then differs.
    b.Acoustic = vell3::aspace::AcousticPtr(new vell3::FSAScheme(2));
    EXPECT_EQ(a, b);
    b.Acoustic = vell3::aspace::AcousticPtr(new vell3::FSAScheme(3));
    EXPECT_NE(a, b);
    // Sharing the model again removes the difference, so the next checks depend on the speaker set
    // alone.
    b.Acoustic = a.Acoustic;

    a.SpeakerSet = vell3::fl::SpeakerSetPtr(new vell3::spk::SpeakerSet());
    // These must be two objects: with a shared one, flipping the flag below would change both
    // sides and they would stay equal.
    b.SpeakerSet = vell3::fl::SpeakerSetPtr(new vell3::spk::SpeakerSet());
    EXPECT_EQ(a, b);
    b.SpeakerSet->DiscardDistance = !a.SpeakerSet->DiscardDistance;
    EXPECT_NE(a, b);
    b.SpeakerSet = a.SpeakerSet;

    const struct {
        const char* field;
        void (*change)(Format&);
    } fields[] = {
        {"Tag", [](Format& f) { f.Tag += "x"; }},
        {"Name", [](Format& f) { f.Name += "x"; }},
        {"FormatFamily", [](Format& f) { f.FormatFamily = slib::standardFormatMono; }},
        {"ChannelCount", [](Format& f) { f.ChannelCount += 1; }},
        {"IsLayout", [](Format& f) { f.IsLayout = !f.IsLayout; }},
        {"IsPreset", [](Format& f) { f.IsPreset = !f.IsPreset; }},
        {"SpeakerSet", [](Format& f) { f.SpeakerSet.reset(); }},
    };
    for (const auto& c : fields) {
        // Each row starts from a new copy of a, so exactly one field differs. Resetting the
        // speaker set drops only the copy's pointer, leaving a intact and comparing a null pointer
        // with a set one.
        Format changed = a;
        c.change(changed);
        EXPECT_NE(a, changed) << c.field;
    }
}

}  // namespace
