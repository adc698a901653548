/*
 * Tests a layout as one object that joins a speaker setup with a channel setup: its XML form,
 * equality, copying, and the check that the two halves fit together. Layouts are built with the
 * two append helpers or read from XML text, then compared with expected text or with another
 * layout. Attributes of both halves are reached directly on the layout, while their elements and
 * counts go through speakers() and channels(). subWooferLayout and kSubWooferText describe the
 * same layout, so a change to one needs a matching change to the other.
 */
#include "vell3core/spk/layout.h"

#include <gtest/gtest.h>

#include "support/messages.h"

#include <cmath>
#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/spk/standard_channels.h"

namespace {

using vell3::spk::Layout;

using qvtest::compact;

using qvtest::messageOf;

// Type and role are plain ints, so a test can pair values that do not belong together, as the
// checking tests do.
void addSpeaker(Layout& layout, const std::string& label, double x, double y, double z, int type,
                int role) {
    vell3::spk::Speaker& s = layout.speakers().append();
    // Resets the new element to defaults first, so the result does not depend on what append left
    // in it.
    s = vell3::spk::Speaker();
    s.Label = label;
    s.Location.x = x;
    s.Location.y = y;
    s.Location.z = z;
    s.Type = type;
    s.Role = role;
}

// Sets just the output name and the gain; the other channel fields keep their defaults.
void addChannel(Layout& layout, const std::string& name, double gain) {
    vell3::spk::Channel& c = layout.channels().append();
    c = vell3::spk::Channel();
    c.PipePlaybackChannel = name;
    c.Gain = gain;
}

// One sub-woofer on its own output channel.
Layout subWooferLayout() {
    Layout layout;
    layout.Format = "Sub Only";
    layout.Method = "Basic";
    layout.PipeFramework = "DirectSound";
    layout.PipeDevice = "D";
    layout.Gain = 1.0f;
    // The coordinate and the gain below have more digits than the text keeps. They are written as
    // 0.123456789 and 0.123457, that is, nine digits for a coordinate and six for a channel gain.
    addSpeaker(layout, "Sub", 0.123456789012, 0, 0, vell3::spk::SubWoofer,
               vell3::ChannelRole::BassLFE);
    addChannel(layout, "LFE", 0.123456789);
    return layout;
}

// Attributes appear in alphabetical order, not in the order they were set. The crossover frequency
// is absent because it has its default of 85, while the audience arrangement is written even at
// its default.
const char kSubWooferText[] =
    R"(<Layout Method="Basic">)"
    R"(<SpeakerSetup AudienceArrangement="Forward" DiscardDistance="False" Format="Sub Only">)"
    R"(<Speaker Label="Sub" Role="BassLFE" Type="Sub-Woofer">)"
    R"(<Location X="0.123456789" Y="0" Z="0"/></Speaker></SpeakerSetup>)"
    R"(<ChannelSetup Gain="1" PipeDevice="D" PipeFramework="DirectSound">)"
    R"(<Channel Gain="0.123457" PipePlaybackChannel="LFE"/></ChannelSetup></Layout>)";

TEST(Layout, DefaultLayoutIsEmpty) {
    const Layout layout;
    EXPECT_EQ(layout.speakers().getCount(), 0u);
    EXPECT_EQ(layout.channels().getCount(), 0u);
    EXPECT_EQ(layout.Format, "");
    EXPECT_EQ(layout.Method, "");
    EXPECT_EQ(layout.PipeFramework, "");
    EXPECT_EQ(layout.PipeDevice, "");
    EXPECT_FALSE(layout.DiscardDistance);
    // 2 is the value written as "Forward".
    EXPECT_EQ(layout.AudienceArrangement, 2);
    EXPECT_EQ(layout.BassCrossoverFrequency, 85.0);
    EXPECT_EQ(layout, Layout());
}

TEST(Layout, WritesTheGoldenText) { EXPECT_EQ(compact(subWooferLayout().write()), kSubWooferText); }

TEST(Layout, ReadsTheGoldenTextBack) {
    Layout layout;
    layout.read(slib::SXMLNode(kSubWooferText));
    EXPECT_EQ(layout.getName(), "Sub Only");
    EXPECT_EQ(layout.Method, "Basic");
    ASSERT_EQ(layout.speakers().getCount(), 1u);
    // Exact comparison works because the literal has the same digits as the text that was parsed.
    EXPECT_EQ(layout.speakers()[0].Location.x, 0.123456789);
    EXPECT_EQ(layout.speakers()[0].Role, vell3::ChannelRole::BassLFE);
    ASSERT_EQ(layout.channels().getCount(), 1u);
    EXPECT_EQ(layout.channels()[0].Gain, 0.123457);
    // The write rounded the coordinate and the gain, so the two differ...
    EXPECT_NE(layout, subWooferLayout());
    // ...but the text is stable from then on.
    EXPECT_EQ(compact(layout.write()), kSubWooferText);
    // One speaker, one channel and a bass role on a sub-woofer: the layout passes, so no exception
    // is expected.
    layout.checkSpeakersAndChannels();
}

// Numbers such as 0.25, 1.5 and 120.5 are short binary fractions, so writing them in decimal loses
// nothing and strict equality can be expected. The sub-woofer layout above could not be used for
// this.
TEST(Layout, RoundTripOfExactlyRepresentableValuesIsEqual) {
    Layout layout;
    // The angle brackets, quotes and ampersand have to be escaped in the attribute and restored on
    // reading.
    layout.Format = "Quad <Test> \"A&B\"";
    layout.Method = "M";
    layout.PipeFramework = "F";
    layout.PipeDevice = "Dev";
    layout.Gain = 0.25f;
    layout.DiscardDistance = true;
    layout.AudienceArrangement = 0;
    layout.BassCrossoverFrequency = 120.5;
    addSpeaker(layout, "FL", 1.5, 1.5, 0, vell3::spk::Normal, vell3::ChannelRole::FrontLeft);
    // A General role is left out of the text, so this speaker also relies on the reader to fill it
    // in.
    addSpeaker(layout, "Top", 0, 0, 2.25, vell3::spk::Small, vell3::ChannelRole::General);
    addChannel(layout, "1", 0.5);
    addChannel(layout, "2", 2.0);

    Layout back;
    back.read(slib::SXMLNode(compact(layout.write())));
    EXPECT_EQ(back, layout);
}

// Each step starts again from base, so exactly one difference decides the result.
TEST(Layout, EqualityCoversEveryPart) {
    const Layout base = subWooferLayout();
    Layout other = base;
    EXPECT_EQ(other, base);
    // Differs from "Basic" in case alone, which is enough to make layouts unequal.
    other.Method = "basic";
    EXPECT_NE(other, base);
    other = base;
    other.Format = "X";
    EXPECT_NE(other, base);
    other = base;
    other.PipeDevice = "E";
    EXPECT_NE(other, base);
    other = base;
    // The smallest positive double: locations are compared exactly, with no tolerance.
    other.speakers()[0].Location.y = std::nextafter(0.0, 1.0);
    EXPECT_NE(other, base);
    other = base;
    other.channels()[0].Gain = 1.0;
    EXPECT_NE(other, base);
    other = base;
    // The crossover frequency is the exception: a difference of 0.000005 still counts as equal.
    other.BassCrossoverFrequency = 85.000005;
    EXPECT_EQ(other, base);
}

// Both the copy constructor and assignment must duplicate the speakers and channels. If the
// elements were shared, edits to a copy would show up in the original.
TEST(Layout, CopiesAreDeep) {
    const Layout original = subWooferLayout();
    Layout copy(original);
    copy.speakers()[0].Label = "Changed";
    copy.channels()[0].PipePlaybackChannel = "Changed";
    EXPECT_EQ(original.speakers()[0].Label, "Sub");
    EXPECT_EQ(original.channels()[0].PipePlaybackChannel, "LFE");

    Layout assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned.speakers()[0].Type = vell3::spk::Normal;
    EXPECT_EQ(original.speakers()[0].Type, vell3::spk::SubWoofer);
}

TEST(Layout, IsSharedThroughACountedPointer) {
    vell3::spk::LayoutPtr shared(new Layout(subWooferLayout()));
    vell3::spk::LayoutPtr second = shared;
    EXPECT_EQ(second->getName(), "Sub Only");
    // Compares addresses: copying the pointer shares one layout and does not duplicate it.
    EXPECT_EQ(&*second, &*shared);
}

TEST(Layout, BadDocumentsAreRefusedWithTheirMessages) {
    // These two halves are valid, so each document built from them fails only for the part that
    // its case leaves out, repeats or replaces.
    const std::string speakerSetup =
        R"(<SpeakerSetup Format="F" DiscardDistance="False">)"
        R"(<Speaker Label="S" Type="Normal"><Location X="0" Y="0" Z="0"/></Speaker></SpeakerSetup>)";
    const std::string channelSetup =
        R"(<ChannelSetup PipeFramework="DirectSound" PipeDevice="D" Gain="1">)"
        R"(<Channel PipePlaybackChannel="A" Gain="1"/></ChannelSetup>)";
    // Each half must occur exactly once, so a missing child and a repeated child have separate
    // messages. Errors from nested elements, such as a bad speaker type or a missing coordinate,
    // come through the layout's read unchanged.
    const struct {
        std::string document;
        const char* message;
    } cases[] = {
        {"<Layouts Method=\"M\">" + speakerSetup + channelSetup + "</Layouts>",
         "A label was 'Layouts', but 'Layout' was expected."},
        {"<Layout Method=\"M\">" + speakerSetup + "</Layout>",
         "Child 'ChannelSetup' not found in 'Layout'."},
        {"<Layout Method=\"M\">" + channelSetup + "</Layout>",
         "Child 'SpeakerSetup' not found in 'Layout'."},
        {"<Layout Method=\"M\">" + speakerSetup + speakerSetup + channelSetup + "</Layout>",
         "Child 'SpeakerSetup' found more than once in 'Layout'."},
        {"<Layout Method=\"M\">" + speakerSetup + channelSetup + channelSetup + "</Layout>",
         "Child 'ChannelSetup' found more than once in 'Layout'."},
        {"<Layout>" + speakerSetup + channelSetup + "</Layout>",
         "Attribute 'Method' not found in 'Layout'."},
        {R"(<Layout Method="M"><SpeakerSetup DiscardDistance="False"/>)" + channelSetup +
             "</Layout>",
         "Attribute 'Format' not found in 'SpeakerSetup'."},
        {R"(<Layout Method="M"><SpeakerSetup Format="F"/>)" + channelSetup + "</Layout>",
         "Attribute 'DiscardDistance' not found in 'SpeakerSetup'."},
        {R"(<Layout Method="M"><SpeakerSetup Format="F" DiscardDistance="False">)"
         R"(<Speaker Label="S" Type="Tweeter"><Location X="0" Y="0" Z="0"/></Speaker>)"
         R"(</SpeakerSetup>)" +
             channelSetup + "</Layout>",
         "Unknown speaker type 'Tweeter'."},
        {R"(<Layout Method="M"><SpeakerSetup Format="F" DiscardDistance="False" )"
         R"(AudienceArrangement="Sideways"/>)" +
             channelSetup + "</Layout>",
         "Unknown audience arrangement 'Sideways'."},
        {R"(<Layout Method="M"><SpeakerSetup Format="F" DiscardDistance="False">)"
         R"(<Speaker Label="S" Type="Normal" Role="Centre"><Location X="0" Y="0" Z="0"/>)"
         R"(</Speaker></SpeakerSetup>)" +
             channelSetup + "</Layout>",
         "Unknown channel name 'Centre'."},
        {R"(<Layout Method="M"><SpeakerSetup Format="F" DiscardDistance="False">)"
         R"(<Speaker Label="S" Type="Normal"><Location X="0" Y="0"/></Speaker></SpeakerSetup>)" +
             channelSetup + "</Layout>",
         "Attribute 'Z' not found in 'Location'."},
        {"<Layout Method=\"M\">" + speakerSetup +
             R"(<ChannelSetup PipeFramework="F" Gain="1"/></Layout>)",
         "Attribute 'PipeDevice' not found in 'ChannelSetup'."},
    };
    for (const auto& c : cases) {
        // Parsed outside messageOf, so a document that is not well-formed XML fails the test and
        // is not taken for a refusal by the layout.
        slib::SXMLNode node(c.document);
        // A new layout for each case, because a failed read leaves partial content behind.
        Layout layout;
        EXPECT_EQ(messageOf([&] { layout.read(node); }), c.message) << c.document;
    }
}

// The only fault is the missing Method attribute, yet both halves have been stored by the time it
// is noticed. A failed read does not roll back, so a caller that must keep its old layout has to
// read into a separate one.
TEST(Layout, FailedReadKeepsWhatWasReadBeforeTheFailure) {
    Layout layout;
    EXPECT_THROW(layout.read(slib::SXMLNode(
                     R"(<Layout><SpeakerSetup Format="F" DiscardDistance="True"/>)"
                     R"(<ChannelSetup PipeFramework="P" PipeDevice="D" Gain="2"/></Layout>)")),
                 slib::BadXMLException);
    EXPECT_EQ(layout.Format, "F");
    EXPECT_TRUE(layout.DiscardDistance);
    EXPECT_EQ(layout.PipeFramework, "P");
    EXPECT_EQ(layout.Gain, 2.0f);
}

TEST(Layout, CheckSpeakersAndChannels) {
    using vell3::ChannelRole;
    // The wanted text "(no exception)" is what messageOf gives when nothing is thrown. The rules
    // are equal counts, bass roles on sub-woofers, and no other role on them. An empty layout
    // passes, since its counts are equal and it has no speaker to check.
    const struct {
        int speakers;
        int channels;
        int type;
        int role;
        const char* message;
    } cases[] = {
        {3, 2, vell3::spk::Normal, ChannelRole::General, "Speakers and channels do not match up."},
        {0, 1, vell3::spk::Normal, ChannelRole::General, "Speakers and channels do not match up."},
        // The count is checked before any speaker.
        {2, 1, vell3::spk::SubWoofer, ChannelRole::General,
         "Speakers and channels do not match up."},
        {2, 2, vell3::spk::SubWoofer, ChannelRole::FrontLeft,
         "Subwoofers should be given bass roles."},
        {2, 2, vell3::spk::Normal, ChannelRole::BassLFE,
         "Bass channels should be sent to sub-woofers."},
        {2, 2, vell3::spk::SubWoofer, ChannelRole::BassManaged, "(no exception)"},
        {0, 0, vell3::spk::Normal, ChannelRole::General, "(no exception)"},
    };
    for (const auto& c : cases) {
        Layout layout;
        for (int i = 0; i < c.speakers; ++i) {
            // The last speaker carries the case's type and role; the others are fine.
            const bool last = i == c.speakers - 1;
            // In the cases with two speakers the first is a Normal one with a General role, which
            // passes, so the check must go on to the last speaker to find the fault.
            addSpeaker(layout, "S", 0, 0, 0, last ? c.type : int(vell3::spk::Normal),
                       last ? c.role : int(ChannelRole::General));
        }
        for (int i = 0; i < c.channels; ++i)
            addChannel(layout, "C", 1.0);
        EXPECT_EQ(messageOf([&] { layout.checkSpeakersAndChannels(); }), c.message)
            << c.speakers << "/" << c.channels;
    }
}

// Both speakers are wrong, in opposite ways and with different messages. The text for A is
// expected, so speakers are checked in stored order and checking stops at the first fault.
TEST(Layout, FirstFailingSpeakerGivesTheMessage) {
    Layout layout;
    addSpeaker(layout, "A", 0, 0, 0, vell3::spk::Normal, vell3::ChannelRole::BassManaged);
    addSpeaker(layout, "B", 0, 0, 0, vell3::spk::SubWoofer, vell3::ChannelRole::General);
    addChannel(layout, "1", 1.0);
    addChannel(layout, "2", 1.0);
    EXPECT_EQ(messageOf([&] { layout.checkSpeakersAndChannels(); }),
              "Bass channels should be sent to sub-woofers.");
}

}  // namespace
