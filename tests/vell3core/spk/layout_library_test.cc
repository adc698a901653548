/*
 * Tests how a layout is built from a conversion library: which decoder is picked for a layout
 * format, how speakers and output channels are filled from library data and a device, and which
 * message each kind of missing data gives. An in-memory library is populated first, then static
 * functions of spk::Layout run on it, and the result or the exception text is compared. The
 * selection tests use OrderLibrary, where each case controls the stored order of the decoders. The
 * other tests use the shared TestLibrary fixture, in places with a fake framework and device.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../decoder/decoder_setup_fixtures.h"
#include "support/messages.h"
#include "vell3core/spk/layout.h"

namespace {

using namespace setuptest;
using qvtest::messageOf;

// A library with the spherical-harmonic formats and one layout format
// "Quad", and decoders by method "m" from the given orders. An extra FSA
// format "fsa4b" of order 4 stands for a second decoder of the same order.
class OrderLibrary : public fl::testing::MemoryLibrarian {
public:
    // Conversions from sources are stored in the order given, so a case can show whether storage
    // order affects the choice. The two decoys added after them must not be picked by a search for
    // method "m".
    explicit OrderLibrary(const std::vector<std::string>& sources) {
        for (std::uint32_t order = 1; order <= 5; ++order) {
            addFsa("fsa" + std::to_string(order), order);
        }
        addFsa("fsa4b", 4);
        fl::Format plain;  // a source that is not a sound field
        plain.Tag = "mono";
        plain.Name = "Mono";
        plain.ChannelCount = 1;
        setFormat(plain);
        fl::Format quad;
        quad.Tag = "quad";
        quad.Name = "Quad";
        quad.ChannelCount = 4;
        quad.IsLayout = true;
        setFormat(quad);
        // Tag and name are the same text, so the tests can pass "m" whichever of the two the
        // lookup compares.
        for (const char* tag : {"m", "other"}) {
            fl::Method m;
            m.Tag = tag;
            m.Name = tag;
            setMethod(m);
        }
        for (const std::string& from : sources) {
            fl::Conversion c;
            c.FromFormat = from;
            c.ToFormat = "quad";
            c.Method = "m";
            setConversion(c);
        }
        // If the method were ignored, this would be an exact match for the case that requests
        // order 5 and offers only fsa3, and that case would fail.
        fl::Conversion other;  // another method, highest order
        other.FromFormat = "fsa5";
        other.ToFormat = "quad";
        other.Method = "other";
        setConversion(other);
        // Has the right method and target, but its source carries no acoustic scheme. With empty
        // sources it is the only decoder for "m", so the failure test depends on it being skipped.
        fl::Conversion notField;
        notField.FromFormat = "mono";
        notField.ToFormat = "quad";
        notField.Method = "m";
        setConversion(notField);
    }
    // A full set of spherical harmonics of order n has (n + 1) squared channels, so order 3 gives
    // 16. The Acoustic pointer is what sets these formats apart from "mono" and "quad", which
    // leave it unset.
    void addFsa(const std::string& tag, std::uint32_t order) {
        fl::Format f;
        f.Tag = tag;
        f.Name = tag;
        f.ChannelCount = (order + 1) * (order + 1);
        f.Acoustic = vell3::aspace::AcousticPtr(new vell3::FSAScheme(order));
        setFormat(f);
    }
    // Turns an index from findConversion back into the source tag, so that a failing case prints a
    // format and not a position.
    std::string sourceOf(std::uint32_t index) {
        fl::Conversion c;
        getConversion(index, c);
        return c.FromFormat;
    }
};

TEST(LayoutFindConversion, PrefersTheSmallestOrderAtOrAboveTheRequestedOne) {
    struct Case {
        std::vector<std::string> sources;
        std::int32_t requested;
        const char* chosen;
    };
    // Requesting 3 from orders 1, 2, 4 and 5 gives 4, the nearest order that is not lower. If no
    // order reaches the request, the highest one is taken: 3 from orders 1 and 2 gives 2. Between
    // fsa4 and fsa4b, both of order 4, the one stored first wins. The reversed lists show that
    // order of storage matters for such ties only.
    const Case cases[] = {
        {{"fsa1", "fsa2", "fsa4", "fsa5"}, 3, "fsa4"},
        {{"fsa5", "fsa4", "fsa2", "fsa1"}, 3, "fsa4"},
        {{"fsa1", "fsa2"}, 3, "fsa2"},
        {{"fsa2", "fsa1"}, 3, "fsa2"},
        {{"fsa4", "fsa4b"}, 3, "fsa4"},
        {{"fsa4b", "fsa4"}, 4, "fsa4b"},
        {{"fsa2", "fsa3", "fsa5"}, 0, "fsa2"},  // the layout program's report
        {{"fsa5", "fsa3", "fsa2"}, 0, "fsa2"},
        {{"fsa3"}, 5, "fsa3"},
    };
    for (const Case& c : cases) {
        OrderLibrary library(c.sources);
        const std::uint32_t index = spk::Layout::findConversion(library, "Quad", "m", c.requested);
        EXPECT_EQ(library.sourceOf(index), c.chosen) << c.requested << " from " << c.sources[0];
    }
}

TEST(LayoutFindConversion, FailsWithoutASoundFieldDecoderForTheMethod) {
    // With no sources, the library still holds the "other" decoder and the one from "mono", so the
    // search has candidates to reject.
    OrderLibrary library({});
    EXPECT_EQ(messageOf([&] { spk::Layout::findConversion(library, "Quad", "m", 3); }),
              "Failed to find a valid conversion for method 'm' to format 'Quad'.");
    EXPECT_EQ(messageOf([&] { spk::Layout::findConversion(library, "Nowhere", "m", 3); }),
              "Format name 'Nowhere' is unknown.");
}

TEST(LayoutFromLibraryFormat, FillsTheLayoutForTheDevicesFirstOutputs) {
    TestLibrary library;
    // The raw pointer is kept to reach addDevice on the fake; frameworkPtr holds the object, so
    // the test must not delete it.
    auto* framework = new FakeFramework("DirectSound", "Microsoft DirectSound");
    audiopipe::FrameworkPtr frameworkPtr(framework);
    std::vector<std::string> outputs = surroundOutputs();
    // A seventh output, one more than the format needs, shows that surplus outputs are accepted
    // and left unused.
    outputs.push_back("Extra");
    framework->addDevice("Card (USB)", outputs, slib::standardFormatSurround51);
    spk::Layout layout;
    // A stale value that has to be overwritten by the chosen decoder's method.
    layout.Method = "old";
    spk::Layout::fromLibraryFormat(library, layout, frameworkPtr, framework->getDevice(0),
                                   "Surround 5.1");
    EXPECT_EQ(layout.Format, "Surround 5.1");
    // dualband (Normal, order 3) beats maxre (Low, orders up to 5).
    EXPECT_EQ(layout.Method, "dualband");
    EXPECT_EQ(layout.channels().PipeFramework, "DirectSound");
    // The device name is stored in reduced form: "Card (USB)" loses its space and parentheses.
    EXPECT_EQ(layout.channels().PipeDevice, "CardUSB");
    EXPECT_EQ(layout.channels().Gain, 1.0f);
    ASSERT_EQ(layout.channels().getCount(), 6u);
    ASSERT_EQ(layout.speakers().getCount(), 6u);
    // Channel i, speaker i and device output i belong together, so the order matters as much as
    // the count.
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(layout.channels()[i].PipePlaybackChannel, surroundOutputs()[i]);
        EXPECT_EQ(layout.channels()[i].Gain, 1.0);
        EXPECT_EQ(layout.speakers()[i], surround51Speakers()[i]);
    }
    // Throws if the counts or the bass roles do not fit, so returning normally is the check.
    layout.checkSpeakersAndChannels();

    // Among decoders of one priority the highest order wins.
    spk::Layout stereo;
    // With null framework and device, the channels are still created, one for each speaker, but
    // their pipe names stay empty.
    spk::Layout::fromLibraryFormat(library, stereo, audiopipe::FrameworkPtr(),
                                   audiopipe::DevicePtr(), "Stereo");
    EXPECT_EQ(stereo.Method, "maxre");
    EXPECT_EQ(stereo.channels().PipeFramework, "");
    EXPECT_EQ(stereo.channels().PipeDevice, "");
    ASSERT_EQ(stereo.channels().getCount(), 2u);
    EXPECT_EQ(stereo.channels()[0].PipePlaybackChannel, "");
}

TEST(LayoutFromLibraryFormat, ReportsWhatIsMissing) {
    TestLibrary library;
    auto* framework = new FakeFramework("DirectSound", "Microsoft DirectSound");
    audiopipe::FrameworkPtr frameworkPtr(framework);
    framework->addDevice("Two", {"Left", "Right"}, slib::standardFormatStereo);
    spk::Layout layout;
    EXPECT_EQ(messageOf([&] {
                  spk::Layout::fromLibraryFormat(library, layout, frameworkPtr,
                                                 framework->getDevice(0), "Surround 5.1");
              }),
              "Format 'Surround 5.1' cannot be used with device 'Two' (Microsoft DirectSound) "
              "because there are too few output channels (6 vs 2). Your installation may be "
              "corrupt.");
    EXPECT_EQ(messageOf([&] {
                  spk::Layout::fromLibraryFormat(library, layout, frameworkPtr,
                                                 framework->getDevice(0), "Nowhere");
              }),
              "Unable to find supporting data for format 'Nowhere'.");

    // A layout format whose only decoders are private or not from a sound field.
    library.addLayoutFormat("Quad", slib::standardFormatQuad,
                            {speaker("a", 1, 1, 0, 0), speaker("b", 1, -1, 0, 0),
                             speaker("c", -1, 1, 0, 0), speaker("d", -1, -1, 0, 0)});
    library.addDecoder(2, "quad", "maxre", fl::Private, 4);
    // No framework or device is passed here, so the failure can come only from the library's data.
    EXPECT_EQ(messageOf([&] {
                  spk::Layout::fromLibraryFormat(library, layout, audiopipe::FrameworkPtr(),
                                                 audiopipe::DevicePtr(), "Quad");
              }),
              "Unable to find data to convert to format 'Quad'.");

    // Decoders but no speaker data, or speaker data of the wrong size.
    fl::Format bare;
    bare.Tag = "bare";
    bare.Name = "Bare";
    bare.ChannelCount = 2;
    bare.IsLayout = true;
    // Stored directly and not through addLayoutFormat, which takes speakers. The format thus has a
    // usable decoder, and the search gets as far as the speaker data.
    library.setFormat(bare);
    library.addDecoder(1, "bare", "maxre", fl::Normal, 2);
    EXPECT_EQ(messageOf([&] {
                  spk::Layout::fromLibraryFormat(library, layout, audiopipe::FrameworkPtr(),
                                                 audiopipe::DevicePtr(), "Bare");
              }),
              "Speaker data does not seem to be available for format 'Bare'.");
}

TEST(LayoutToFormat, DescribesTheLayoutAsALayoutFormat) {
    TestLibrary library;
    spk::Layout layout;
    spk::Layout::fromLibraryFormat(library, layout, audiopipe::FrameworkPtr(),
                                   audiopipe::DevicePtr(), "Surround 5.1");
    // Changed from the value the library supplied, so the copy in the format can be seen to follow
    // the layout.
    layout.speakers().DiscardDistance = true;
    const fl::Format f = spk::Layout::toFormat(layout);
    EXPECT_EQ(f.Name, "Surround 5.1");
    // The tag is derived from the name: "Surround 5.1" is lower-cased and loses its space and dot.
    EXPECT_EQ(f.Tag, "surround51");
    EXPECT_FALSE(f.Acoustic);
    EXPECT_EQ(f.FormatFamily, slib::standardFormatUnknown);
    EXPECT_EQ(f.ChannelCount, 6u);
    EXPECT_TRUE(f.IsLayout);
    EXPECT_FALSE(f.IsPreset);
    ASSERT_TRUE(f.SpeakerSet);
    // The cast selects the comparison of plain speaker sets, which leaves the layout's format name
    // and channels out of it.
    EXPECT_TRUE(*f.SpeakerSet == static_cast<const spk::SpeakerSet&>(layout));
    EXPECT_TRUE(f.SpeakerSet->DiscardDistance);
}

}  // namespace
