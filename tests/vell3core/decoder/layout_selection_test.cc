/*
 * Checks how a speaker layout is picked for the Windows speaker setting of a DirectSound device,
 * how a selected layout is validated and repaired, and which decoder a layout built from the
 * library gets. The tests share a pattern: a library and fake sound frameworks are set up, a
 * configuration is filled from them, one detail is spoiled, and the call under test runs. Both
 * calls write into the configuration they are given, so the tests compare the log lines or the
 * exception text and then read the configuration back. Validation changes it even when it throws.
 */
#include "vell3core/decoder/layout_selection.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_setup_fixtures.h"
#include "support/messages.h"
#include "support/recording_log.h"

namespace {

using namespace setuptest;
using qvtest::messageOf;
using qvtest::RecordingLog;
using Lines = std::vector<std::pair<std::string, bool>>;

// A DirectSound framework whose device 0 reports `standard`, beside another
// framework listed first.
struct Outputs {
    // The DirectSound framework goes in second, so code that simply took the first framework would
    // see the stereo card and fail the 5.1 tests.
    explicit Outputs(slib::StandardFormat standard,
                     std::vector<std::string> names = surroundOutputs()) {
        auto* other = new FakeFramework("Other", "Other sound");
        other->addDevice("Other card", {"A", "B"}, slib::standardFormatStereo);
        frameworks.push_back(audiopipe::FrameworkPtr(other));
        ds = new FakeFramework("DirectSound", "Microsoft DirectSound");
        ds->addDevice("Main card", std::move(names), standard);
        frameworks.push_back(audiopipe::FrameworkPtr(ds));
    }
    // Device 0 is "Main card", the one whose standard format the constructor argument sets. Tests
    // that add further devices to ds leave this index as it is.
    audiopipe::DevicePtr device() { return ds->getDevice(0); }
    audiopipe::FrameworkPtr framework() { return frameworks[1]; }

    vell3::FrameworkList frameworks;
    // A plain pointer to the object that frameworks[1] holds, kept to reach the fake's own methods
    // such as addDevice. It must not be used once that entry has gone from the list.
    FakeFramework* ds;
};

std::string validationMessage(TestLibrary& library, vell3::Configuration& c,
                              const vell3::FrameworkList& frameworks) {
    // When validation does not throw, the text is "(no exception)", so a passing layout can be
    // compared like a failing one. Repairs are made in c itself, which callers inspect afterwards.
    return messageOf([&] { vell3::validateLayout(library, c, frameworks); });
}

// ---- autoselection ----

TEST(AutoselectLayout, DoesNothingWhenTurnedOff) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c;
    // The 5.1 device is usable and the configuration is empty, so the switch alone keeps a layout
    // from being built here.
    c.UseDirectSoundAutoselect = false;
    RecordingLog log;
    EXPECT_FALSE(vell3::autoselectLayout(out.frameworks, library, c, log, false, ""));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(c.getCount(), 0u);
    EXPECT_EQ(c.SelectedName, "");
}

TEST(AutoselectLayout, WithoutAKnownWindowsSettingDirectSoundCountsAsMissing) {
    TestLibrary library;
    for (bool force : {false, true}) {
        // The framework is in the list and has a device; it is the unknown standard format that
        // makes it count as not found.
        Outputs out(slib::standardFormatUnknown);
        vell3::Configuration c;
        c.UseDirectSoundAutoselect = true;
        RecordingLog log;
        EXPECT_FALSE(vell3::autoselectLayout(out.frameworks, library, c, log, force, ""));
        // The flag in each expected line is true for an error. An unforced call also turns the
        // autoselect setting off, while a forced one reports the problem and leaves the setting
        // on.
        if (force) {
            EXPECT_EQ(log.lines, (Lines{{"DirectSound not found.", true}}));
            EXPECT_TRUE(c.UseDirectSoundAutoselect);
        } else {
            EXPECT_EQ(log.lines,
                      (Lines{{"DirectSound not found. Disabling autoselect check.", true}}));
            EXPECT_FALSE(c.UseDirectSoundAutoselect);
        }
        EXPECT_EQ(c.getCount(), 0u);
    }
}

TEST(AutoselectLayout, ADirectSoundFrameworkWithoutDevicesEndsSilently) {
    TestLibrary library;
    // Unlike a device with an unknown format, an empty device list gives no "not found" line, even
    // when the call is forced.
    vell3::FrameworkList frameworks{
        audiopipe::FrameworkPtr(new FakeFramework("DirectSound", "Microsoft DirectSound"))};
    vell3::Configuration c;
    c.UseDirectSoundAutoselect = true;
    RecordingLog log;
    EXPECT_FALSE(vell3::autoselectLayout(frameworks, library, c, log, true, ""));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(c.UseDirectSoundAutoselect);
}

TEST(AutoselectLayout, BuildsAndSelectsALayoutWhenNoneIsActive) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c;
    c.UseDirectSoundAutoselect = true;
    RecordingLog log;
    EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, c, log, false, ""));
    EXPECT_EQ(log.lines, (Lines{{"No layout is active. Attempting to autoselect.", false},
                                {"Layout set to 'Surround 5.1'.", false}}));
    ASSERT_EQ(c.getCount(), 1u);
    EXPECT_EQ(c.SelectedName, "Surround 5.1");
    // The device is called "Main card", but the layout stores its name without the blank. Output
    // names keep theirs, as the next expectation shows.
    EXPECT_EQ(c[0]->channels().PipeDevice, "Maincard");
    EXPECT_EQ(c[0]->channels()[2].PipePlaybackChannel, "Front Center");
}

// Scores: 3 for the requested name, 2 for the standard format's name, 1 for
// any other layout of the family when nothing is requested; the first of the
// best wins, and a request that no stored layout meets builds a new one.
TEST(AutoselectLayout, ChoosesTheBestStoredLayoutOrAppendsANewOne) {
    TestLibrary library;
    library.addLayoutFormat("Cinema", slib::standardFormatSurround51, surround51Speakers());
    library.addDecoder(3, "cinema", "maxre", fl::Normal, 6);
    library.addLayoutFormat("Den", slib::standardFormatSurround51, surround51Speakers());
    library.addDecoder(3, "den", "maxre", fl::Normal, 6);
    Outputs out(slib::standardFormatSurround51);

    // Builds a fresh configuration for each use, because autoselection changes the one it gets.
    // The order matters to the tests below: Stereo is at 0, Cinema at 1, Surround 5.1 at 2 and Den
    // at 3.
    auto configuration = [&] {
        vell3::Configuration c =
            configurationWith(library, out.framework(), out.device(), "Stereo");
        for (const char* name : {"Cinema", "Surround 5.1", "Den"}) {
            // Each entry needs a layout object of its own; one made outside the loop would be
            // filled again on each pass and end up under a single name.
            spk::LayoutPtr layout(new spk::Layout());
            spk::Layout::fromLibraryFormat(library, *layout, out.framework(), out.device(), name);
            c.append() = layout;
        }
        return c;  // Stereo selected: not of the device's family
    };
    struct Case {
        std::string requested;
        const char* selected;
        std::uint32_t count;
        Lines lines;
    };
    // Expected when the selected layout is of the wrong family and no name was requested. The
    // requests by name below log just the final line.
    const std::string mismatch =
        "Our speaker layout does not match the current Windows setting. Updating our layout to "
        "correspond.";
    // With nothing requested, Cinema and Den score 1 and Surround 5.1 scores 2, so it wins
    // although Cinema stands before it. A request for Den gives Den 3 and it wins from the last
    // place. The count stays at 4 in each row because a stored layout is selected and none is
    // added.
    const Case cases[] = {
        {"", "Surround 5.1", 4, {{mismatch, false}, {"Layout set to 'Surround 5.1'.", false}}},
        {"Den", "Den", 4, {{"Layout set to 'Den'.", false}}},
        {"Cinema", "Cinema", 4, {{"Layout set to 'Cinema'.", false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.requested);
        vell3::Configuration c = configuration();
        RecordingLog log;
        EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, c, log, false, k.requested));
        EXPECT_EQ(c.SelectedName, k.selected);
        EXPECT_EQ(c.getCount(), k.count);
        EXPECT_EQ(log.lines, k.lines);
    }

    // Without the layout named like the standard format, the first of the
    // family (score 1) wins.
    vell3::Configuration c = configuration();
    // Index 2 is Surround 5.1. What remains of the family is Cinema and Den with 1 point each, and
    // the tie goes to Cinema as the earlier one.
    c.removeAt(2);
    RecordingLog log;
    EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, c, log, false, ""));
    EXPECT_EQ(c.SelectedName, "Cinema");

    // A requested name that no stored layout has: a new layout from the
    // library format of that name is appended.
    library.addLayoutFormat("Hall", slib::standardFormatSurround51, surround51Speakers());
    library.addDecoder(2, "hall", "maxre", fl::Normal, 6);
    // Surround 5.1 is back in this configuration and fits the device, yet it does not stand in for
    // the requested name. The count therefore goes from 4 to 5, with the new layout last at index
    // 4.
    vell3::Configuration d = configuration();
    RecordingLog log2;
    EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, d, log2, false, "Hall"));
    EXPECT_EQ(d.SelectedName, "Hall");
    ASSERT_EQ(d.getCount(), 5u);
    EXPECT_EQ(d[4]->getName(), "Hall");
    EXPECT_EQ(log2.lines, (Lines{{"Layout set to 'Hall'.", false}}));
}

TEST(AutoselectLayout, KeepsAFittingSelectionUnlessForced) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    // A stored layout of the family under a library name, changed by the user.
    library.addLayoutFormat("Den", slib::standardFormatSurround51, surround51Speakers());
    library.addDecoder(3, "den", "maxre", fl::Normal, 6);
    vell3::Configuration c = configurationWith(library, out.framework(), out.device(), "Den");
    // The changed gain serves as a marker: 0.5 afterwards means the layout was left alone, and 1.0
    // means it was filled again from the library.
    c[0]->channels().Gain = 0.5f;
    RecordingLog log;
    EXPECT_FALSE(vell3::autoselectLayout(out.frameworks, library, c, log, false, ""));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(c[0]->channels().Gain, 0.5f);

    // Forced: the layout is refilled from the format named like the standard
    // format, and takes that name.
    EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, c, log, true, ""));
    // The count stays at 1 because the forced call reuses the stored Den layout, the one member of
    // the family, instead of appending a second one. The user's gain is lost in the process.
    ASSERT_EQ(c.getCount(), 1u);
    EXPECT_EQ(c[0]->getName(), "Surround 5.1");
    EXPECT_EQ(c.SelectedName, "Surround 5.1");
    EXPECT_EQ(c[0]->channels().Gain, 1.0f);
    EXPECT_EQ(log.lines, (Lines{{"Layout set to 'Surround 5.1'.", false}}));
}

TEST(AutoselectLayout, ALayoutUnknownToTheLibraryCountsAsAMismatch) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // A layout is found by its Format, so the selected name is changed along with it. The
    // selection still points at this layout, whose speakers and outputs are unchanged; what no
    // longer fits is that the library has no format of that name.
    c[0]->Format = "Gone";
    c.SelectedName = "Gone";
    RecordingLog log;
    EXPECT_TRUE(vell3::autoselectLayout(out.frameworks, library, c, log, false, ""));
    EXPECT_EQ(c.getCount(), 2u);  // the unknown one is not eligible
    EXPECT_EQ(c.SelectedName, "Surround 5.1");
}

// ---- validation ----

TEST(ValidateLayout, AcceptsALayoutBuiltFromTheLibrary) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // Validation writes its repairs into its argument, so a layout that needs none is compared
    // with a copy taken before the call.
    const vell3::Configuration before = c;
    EXPECT_NO_THROW(vell3::validateLayout(library, c, out.frameworks));
    EXPECT_TRUE(c == before);
}

TEST(ValidateLayout, SelectionProblems) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    // With no layouts there is nothing to fall back on, and the message holds this one reason.
    vell3::Configuration none;
    EXPECT_EQ(validationMessage(library, none, out.frameworks),
              "The speaker layout is not valid: There are no layouts to select from.");

    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    c.SelectedName = "";
    EXPECT_EQ(validationMessage(library, c, out.frameworks),
              "The speaker layout is not valid: There was no selected layout.");
    // The call throws but also selects the layout it fell back on, so the same configuration
    // passes on the second call.
    EXPECT_EQ(c.SelectedName, "Surround 5.1");
    EXPECT_NO_THROW(vell3::validateLayout(library, c, out.frameworks));

    c.SelectedName = "Elsewhere";
    // A second problem beside the unknown name shows that the check goes on with the fallback
    // layout and joins its reasons in one message. The emptied channel is reported by the name of
    // its speaker.
    c[0]->channels()[1].PipePlaybackChannel = "";
    EXPECT_EQ(validationMessage(library, c, out.frameworks),
              "The speaker layout is not valid: Unable to find selected layout 'Elsewhere'. Not "
              "all audio outputs have been connected up (see 'Front Right').");
    EXPECT_EQ(c.SelectedName, "Surround 5.1");

    // This leaves six speakers and five channels. The mismatch ends validation with a message of
    // its own, without the usual opening, and the output still unconnected at channel 1 is not
    // mentioned.
    c[0]->channels().removeAt(5);
    EXPECT_EQ(validationMessage(library, c, out.frameworks),
              "Speakers and channels do not match up.");
}

// Output names: the loose match repairs blanks and bracketed groups (not
// letter case); a name two channels reach is reported once it is used again,
// in whichever spelling; unknown framework or device clear the outputs.
TEST(ValidateLayout, RepairsAndReportsOutputNames) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    struct Case {
        std::vector<std::string> names;  // the six channels' outputs
        // The text after "not valid:", with its leading blank; empty means that no exception is
        // expected.
        std::string reasons;
        // The channels' names after the call, which are checked whether or not it threw.
        std::vector<std::string> after;
    };
    const std::vector<std::string> device = surroundOutputs();
    // Row 1 is repaired to the device's spelling without an error. In row 2 the wrong letter case
    // finds no output, so the name is cleared, but the channel is not also reported as
    // unconnected. In row 3 "Front Left (a)" becomes "Front Left", and the second channel then
    // collides with it. In row 4 the second channel is the duplicate: the message uses the
    // device's spelling while the channel keeps "FrontLeft". Row 5 has two unconnected channels, 3
    // and 4, and names just the first, 'Sub'.
    const Case cases[] = {
        {{"Front  Left (main)", "FrontRight", "Front Center", "Low Frequency", "Back Left",
          "Back Right"},
         "",
         device},
        {{"front left", "Front Right", "Front Center", "Low Frequency", "Back Left", "Back Right"},
         " Output 'front left' was not available.",
         {"", "Front Right", "Front Center", "Low Frequency", "Back Left", "Back Right"}},
        {{"Front Left (a)", "Front Left", "Front Center", "Low Frequency", "Back Left",
          "Back Right"},
         " Output 'Front Left' is used more than once.",
         {"Front Left", "Front Left", "Front Center", "Low Frequency", "Back Left", "Back Right"}},
        {{"Front Left", "FrontLeft", "Front Center", "Low Frequency", "Back Left", "Back Right"},
         " Output 'Front Left' is used more than once.",
         {"Front Left", "FrontLeft", "Front Center", "Low Frequency", "Back Left", "Back Right"}},
        {{"FrontLeft", "Front Left", "Front Center", "", "", "Back Right"},
         " Output 'Front Left' is used more than once. Not all audio outputs have been connected "
         "up (see 'Sub').",
         {"Front Left", "Front Left", "Front Center", "", "", "Back Right"}},
    };
    for (const Case& k : cases) {
        vell3::Configuration c =
            configurationWith(library, out.framework(), out.device(), "Surround 5.1");
        for (std::uint32_t i = 0; i < 6; ++i) {
            c[0]->channels()[i].PipePlaybackChannel = k.names[i];
        }
        const std::string message = validationMessage(library, c, out.frameworks);
        EXPECT_EQ(message, k.reasons.empty() ? "(no exception)"
                                             : "The speaker layout is not valid:" + k.reasons)
            << k.names[0] << "/" << k.names[1];
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(c[0]->channels()[i].PipePlaybackChannel, k.after[i]) << i;
        }
    }

    struct Setup {
        std::string framework, device, reason;
        std::string frameworkAfter, deviceAfter;
    };
    // An empty or unknown framework clears the device too, even though "Maincard" exists, since a
    // device is looked up within its framework. An unknown device clears itself and leaves the
    // framework. Each row gives a single reason.
    const Setup setups[] = {
        {"", "Maincard", " Audio output has not been set up.", "", ""},
        {"DirectSound", "", " Audio output has not been set up.", "DirectSound", ""},
        {"Gone", "Maincard", " Unknown audio framework 'Gone'.", "", ""},
        {"DirectSound", "Gone", " Unknown audio device 'Gone'.", "DirectSound", ""},
    };
    for (const Setup& s : setups) {
        vell3::Configuration c =
            configurationWith(library, out.framework(), out.device(), "Surround 5.1");
        c[0]->channels().PipeFramework = s.framework;
        c[0]->channels().PipeDevice = s.device;
        EXPECT_EQ(validationMessage(library, c, out.frameworks),
                  "The speaker layout is not valid:" + s.reason);
        EXPECT_EQ(c[0]->channels().PipeFramework, s.frameworkAfter);
        EXPECT_EQ(c[0]->channels().PipeDevice, s.deviceAfter);
        // The outputs are emptied in all four rows, but no reason about unconnected outputs is
        // added, as the setup itself is already reported.
        EXPECT_EQ(c[0]->channels()[0].PipePlaybackChannel, "");
    }
}

// Of two layouts with the selected name, the last one is checked.
TEST(ValidateLayout, ChecksTheLastLayoutWithTheSelectedName) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    spk::LayoutPtr second(new spk::Layout());
    spk::Layout::fromLibraryFormat(library, *second, out.framework(), out.device(), "Surround 5.1");
    c.append() = second;
    c[0]->channels()[0].PipePlaybackChannel = "Nowhere";
    EXPECT_EQ(validationMessage(library, c, out.frameworks), "(no exception)");
    EXPECT_EQ(c[0]->channels()[0].PipePlaybackChannel, "Nowhere");  // not looked at

    // The roles are swapped: the first layout is good again and the last one is spoiled, so the
    // error can come only from the last.
    c[1]->channels()[0].PipePlaybackChannel = "Nowhere";
    c[0]->channels()[0].PipePlaybackChannel = "Front Left";
    EXPECT_EQ(validationMessage(library, c, out.frameworks),
              "The speaker layout is not valid: Output 'Nowhere' was not available.");
}

// A name that two device channels match loosely takes the spelling of the
// last of them.
TEST(ValidateLayout, TheLastLooselyMatchingOutputLendsItsSpelling) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51,
                {"Front Left (desk)", "Front Left (wall)", "Front Right", "Front Center",
                 "Low Frequency", "Back Left", "Back Right"});
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // "FrontLeft" equals no output exactly. Without blanks and bracketed groups, both "Front Left
    // (desk)" and "Front Left (wall)" come down to it. All six names are set here so that the
    // outcome does not depend on how seven outputs were shared out among six channels.
    const char* names[] = {"FrontLeft",     "Front Right", "Front Center",
                           "Low Frequency", "Back Left",   "Back Right"};
    for (std::uint32_t i = 0; i < 6; ++i) {
        c[0]->channels()[i].PipePlaybackChannel = names[i];
    }
    EXPECT_EQ(validationMessage(library, c, out.frameworks), "(no exception)");
    EXPECT_EQ(c[0]->channels()[0].PipePlaybackChannel, "Front Left (wall)");
    EXPECT_EQ(c[0]->channels()[1].PipePlaybackChannel, "Front Right");
}

// The method of a layout built from the library: the highest priority, then
// the highest order among equal priorities, and the first of a full tie.
TEST(LayoutFromLibraryFormat, ChoosesTheDecoderByPriorityThenOrderThenFirst) {
    struct Decoder {
        std::uint32_t order;
        const char* method;
        fl::Priority priority;
    };
    struct Case {
        std::vector<Decoder> decoders;  // in library order
        const char* method;
    };
    // The rows come in pairs that swap the two decoders or their ranks, so neither the method's
    // name nor its place can explain a result by itself. Rows 1 and 2 are full ties and the first
    // wins. In rows 3 and 4 order 4 beats order 2 from either place. In rows 5 and 6 order 1 at
    // normal priority beats order 5 at low priority, so priority is compared before order.
    const Case cases[] = {
        {{{4, "maxre", fl::Normal}, {4, "dualband", fl::Normal}}, "maxre"},
        {{{4, "dualband", fl::Normal}, {4, "maxre", fl::Normal}}, "dualband"},
        {{{2, "maxre", fl::Normal}, {4, "dualband", fl::Normal}}, "dualband"},
        {{{4, "maxre", fl::Normal}, {2, "dualband", fl::Normal}}, "maxre"},
        {{{5, "maxre", fl::Low}, {1, "dualband", fl::Normal}}, "dualband"},
        {{{1, "dualband", fl::Normal}, {5, "maxre", fl::Low}}, "dualband"},
    };
    for (const Case& k : cases) {
        // A new library for each row, as decoders left from an earlier row would compete with the
        // ones under test.
        TestLibrary library;
        library.addLayoutFormat("Quad", slib::standardFormatSurround51, surround51Speakers());
        for (const Decoder& d : k.decoders) {
            // The decoders are filed under "quad" for the format "Quad"; the layout's method shows
            // that the two are matched.
            library.addDecoder(d.order, "quad", d.method, d.priority, 6);
        }
        Outputs out(slib::standardFormatSurround51);
        spk::Layout layout;
        spk::Layout::fromLibraryFormat(library, layout, out.framework(), out.device(), "Quad");
        EXPECT_EQ(layout.Method, k.method) << k.decoders[0].method << k.decoders[0].order;
    }
}

// The layout must match its library format's speakers: moved speakers have no
// decoder, while the last-digit differences of a stored configuration do not
// count. An unavailable method is cleared, except "custom".
TEST(ValidateLayout, ChecksTheDecoders) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    const std::string noDecoders =
        "The speaker layout is not valid: Decoders are not set up for this format.";

    vell3::Configuration moved =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // A shift this large is a different speaker position, so the decoders of the library format no
    // longer apply.
    moved[0]->speakers()[0].Location.x = 0.9;
    EXPECT_EQ(validationMessage(library, moved, out.frameworks), noDecoders);

    vell3::Configuration rounded =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // The factor changes x at about its tenth significant digit, which an exact comparison would
    // refuse. The next line adds a fixed amount instead, which makes a difference even where a
    // coordinate is zero and a factor would do nothing.
    rounded[0]->speakers()[4].Location.x *= 1.0 + 3e-10;
    rounded[0]->speakers()[4].Location.y += 2e-11;
    EXPECT_NO_THROW(vell3::validateLayout(library, rounded, out.frameworks));

    vell3::Configuration unknown =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // Format and selected name change together, so the layout is still found and the lack of
    // decoders is the one reason given.
    unknown[0]->Format = "Mystery";
    unknown.SelectedName = "Mystery";
    EXPECT_EQ(validationMessage(library, unknown, out.frameworks), noDecoders);

    // Both methods are refused with the same message. They differ in what is left behind: "custom"
    // stays in the layout and "bogus" is emptied.
    for (const char* method : {"custom", "bogus"}) {
        vell3::Configuration c =
            configurationWith(library, out.framework(), out.device(), "Surround 5.1");
        c[0]->Method = method;
        EXPECT_EQ(validationMessage(library, c, out.frameworks),
                  "The speaker layout is not valid: A decoder method has not been selected.");
        // The conversion to std::string makes this compare the text; two const char pointers would
        // be compared by address.
        EXPECT_EQ(c[0]->Method, std::string(method) == "custom" ? "custom" : "");
    }

    // A library format without any sound-field decoder.
    library.addLayoutFormat("Quad", slib::standardFormatQuad,
                            {speaker("a", 1, 1, 0, 0), speaker("b", 1, -1, 0, 0),
                             speaker("c", -1, 1, 0, 0), speaker("d", -1, -1, 0, 0)});
    FakeFramework* ds = out.ds;
    // Added to the framework already in the list, so validation can find it. It becomes device 1,
    // after "Main card".
    ds->addDevice("Quad card", {"a", "b", "c", "d"}, slib::standardFormatQuad);
    vell3::Configuration quad =
        configurationWith(library, out.framework(), ds->getDevice(1), "Stereo");
    // The stereo layout is turned into a quad one by hand. Its speakers are the same as those of
    // the library format, so the expected error comes from the lack of a decoder and not from
    // moved speakers.
    spk::Layout& layout = *quad[0];
    layout.Format = "Quad";
    // The cast selects the SpeakerSet part of the layout's speakers, so that the set made by the
    // fixture can be assigned to it.
    static_cast<spk::SpeakerSet&>(layout.speakers()) =
        *speakerSet({speaker("a", 1, 1, 0, 0), speaker("b", 1, -1, 0, 0), speaker("c", -1, 1, 0, 0),
                     speaker("d", -1, -1, 0, 0)});
    // Four channels for four speakers; with another number, validation would stop at the mismatch
    // before it looked at decoders.
    layout.channels().resize(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Gives "a" to "d" for i from 0 to 3, the output names of the quad card.
        layout.channels()[i].PipePlaybackChannel = std::string(1, static_cast<char>('a' + i));
    }
    quad.SelectedName = "Quad";
    EXPECT_EQ(validationMessage(library, quad, out.frameworks), noDecoders);
}

TEST(ValidateLayout, ALayoutWithoutSpeakersSaysSo) {
    TestLibrary library;
    Outputs out(slib::standardFormatSurround51);
    vell3::Configuration c =
        configurationWith(library, out.framework(), out.device(), "Surround 5.1");
    // Speakers and channels are emptied together, because emptying one alone would end in the
    // mismatch message. With both at zero the counts agree, and the two reasons below are reported
    // in one message.
    c[0]->speakers().resize(0);
    c[0]->channels().resize(0);
    EXPECT_EQ(validationMessage(library, c, out.frameworks),
              "The speaker layout is not valid: No audio channels are present. Decoders are not "
              "set up for this format.");
}

}  // namespace
