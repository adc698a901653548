/*
 * Checks how a channel setup and its list of channels are written to XML, read back and compared.
 * Reading replaces what the object held before, and a wrong label, an absent attribute or an
 * unparsable number raises an exception whose exact message is tested. Equality covers the setup's
 * own fields as well as the channels, with no tolerance for gains.
 */
#include "vell3core/spk/channel_setup.h"

#include <gtest/gtest.h>

#include "support/messages.h"

#include <cmath>
#include <memory>
#include <string>

#include "slib/exceptions.h"

namespace {

using vell3::spk::Channel;
using vell3::spk::ChannelSetup;

using qvtest::compact;

Channel makeChannel(const std::string& name, double gain) {
    Channel c;
    c.PipePlaybackChannel = name;
    c.Gain = gain;
    return c;
}

using qvtest::messageOf;

TEST(ChannelSetup, Defaults) {
    const Channel c;
    EXPECT_EQ(c.PipePlaybackChannel, "");
    EXPECT_EQ(c.Gain, 1.0);
    const ChannelSetup s;
    EXPECT_EQ(s.getCount(), 0u);
    EXPECT_EQ(s.PipeFramework, "");
    EXPECT_EQ(s.PipeDevice, "");
    EXPECT_EQ(s.Gain, 1.0f);
}

TEST(ChannelSetup, WritesGainsWithSixDigits) {
    ChannelSetup s;
    s.PipeFramework = "DirectSound";
    s.PipeDevice = "D";
    s.Gain = 0.7f;
    // append adds a channel and returns a reference to it, so the assignment fills the new element
    // in place.
    s.append() = makeChannel("Front Left", 0.123456789);
    s.append() = makeChannel("LFE", -2.0);
    // Attributes come out in alphabetical order, not in the order they were set. Six significant
    // digits turn 0.123456789 into 0.123457 and also hide that 0.7 has no exact float value.
    EXPECT_EQ(compact(s.write()),
              R"(<ChannelSetup Gain="0.7" PipeDevice="D" PipeFramework="DirectSound">)"
              R"(<Channel Gain="0.123457" PipePlaybackChannel="Front Left"/>)"
              R"(<Channel Gain="-2" PipePlaybackChannel="LFE"/></ChannelSetup>)");
}

TEST(ChannelSetup, ReadsChannelsInOrderAndReplacesOldOnes) {
    ChannelSetup s;
    // This channel must be gone after the read; if reading appended instead, the count below would
    // be 3.
    s.append() = makeChannel("old", 3.0);
    // The input also covers an escaped ampersand, a gain in exponent form and an unknown element
    // between the channels, which is skipped without disturbing their order.
    s.read(slib::SXMLNode(
        R"(<ChannelSetup PipeFramework="DirectSound" PipeDevice="Dev &amp; Co" Gain="1e-3">)"
        R"(<Channel PipePlaybackChannel="A" Gain="0.5"/><Other/>)"
        R"(<Channel PipePlaybackChannel="B" Gain="12"/></ChannelSetup>)"));
    EXPECT_EQ(s.PipeFramework, "DirectSound");
    EXPECT_EQ(s.PipeDevice, "Dev & Co");
    EXPECT_EQ(s.Gain, 0.001f);
    ASSERT_EQ(s.getCount(), 2u);
    EXPECT_EQ(s[0], makeChannel("A", 0.5));
    EXPECT_EQ(s[1], makeChannel("B", 12.0));
}

TEST(ChannelSetup, BadDocumentsAreRefusedWithTheirMessages) {
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {R"(<Channels PipeFramework="F" PipeDevice="D" Gain="1"/>)",
         "A label was 'Channels', but 'ChannelSetup' was expected."},
        {R"(<ChannelSetup PipeDevice="D" Gain="1"/>)",
         "Attribute 'PipeFramework' not found in 'ChannelSetup'."},
        {R"(<ChannelSetup PipeFramework="F" Gain="1"/>)",
         "Attribute 'PipeDevice' not found in 'ChannelSetup'."},
        {R"(<ChannelSetup PipeFramework="F" PipeDevice="D"/>)",
         "Attribute 'Gain' not found in 'ChannelSetup'."},
        {R"(<ChannelSetup PipeFramework="F" PipeDevice="D" Gain="loud"/>)",
         "Unable to parse floating-point number 'loud'."},
        {R"(<ChannelSetup PipeFramework="F" PipeDevice="D" Gain="1"><Channel Gain="1"/></ChannelSetup>)",
         "Attribute 'PipePlaybackChannel' not found in 'Channel'."},
        {R"(<ChannelSetup PipeFramework="F" PipeDevice="D" Gain="1">)"
         R"(<Channel PipePlaybackChannel="A"/></ChannelSetup>)",
         "Attribute 'Gain' not found in 'Channel'."},
    };
    for (const auto& c : cases) {
        // The node is built outside the checked call, so the captured message comes from read and
        // not from parsing the document.
        slib::SXMLNode node(c.document);
        ChannelSetup s;
        EXPECT_EQ(messageOf([&] { s.read(node); }), c.message) << c.document;
    }
    Channel channel;
    // This element lacks both attributes too, yet the message concerns the label, so the label has
    // to be checked first.
    EXPECT_EQ(messageOf([&] { channel.read(slib::SXMLNode(R"(<Chan/>)")); }),
              "A label was 'Chan', but 'Channel' was expected.");
}

TEST(ChannelSetup, EqualityIsExact) {
    ChannelSetup a;
    a.PipeFramework = "F";
    a.PipeDevice = "D";
    a.Gain = 0.5f;
    a.append() = makeChannel("A", 1.0);
    ChannelSetup b = a;
    EXPECT_EQ(a, b);
    // nextafter gives the closest larger float, about 0.50000006, so even the smallest possible
    // difference must count.
    b.Gain = std::nextafter(0.5f, 1.0f);
    EXPECT_NE(a, b);
    // Copying a again undoes the previous change, so each comparison tests one difference alone.
    b = a;
    b.PipeDevice = "d";
    EXPECT_NE(a, b);
    b = a;
    b.PipeFramework = "G";
    EXPECT_NE(a, b);
    b = a;
    b[0].Gain = std::nextafter(1.0, 2.0);
    EXPECT_NE(a, b);
    b = a;
    b[0].PipePlaybackChannel = "B";
    EXPECT_NE(a, b);
    b = a;
    // The first channels still match here, so only the differing count can make the setups
    // unequal.
    b.append() = makeChannel("B", 1.0);
    EXPECT_NE(a, b);
}

}  // namespace
