/*
 * Exercises Configuration as a whole: its text form, its equality, its copies, its two kinds of
 * reset and its behaviour when a read fails. Most tests build a filled configuration with
 * twoLayouts(), change one thing, then compare it with a second twoLayouts() or with the result of
 * throughText(), which writes, parses and reads back. Expected failures are matched by their full
 * message text. The performance rating source is shared by the process, so the test that replaces
 * it puts the previous one back before it asserts anything.
 */
#include "vell3core/config/configuration.h"

#include <gtest/gtest.h>

#include "support/messages.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "math/performance_test.h"
#include "platform/cpu/cpu_info.h"
#include "slib/exceptions.h"
#include "vell3core/array/array.h"
#include "vell3core/spk/standard_channels.h"

namespace {

using vell3::Configuration;
using vell3::spk::Layout;
using vell3::spk::LayoutPtr;

// Keeps messages in memory with the severity folded into the text, so a single string comparison
// checks both: an error "x" is stored as "E:x", anything else as "I:x".
class RecordingLog : public slib::Log {
public:
    void log(const std::string& message, bool isError) override {
        lines.push_back((isError ? "E:" : "I:") + message);
    }
    std::vector<std::string> lines;
};

using qvtest::compact;

using qvtest::messageOf;

// A layout of `speakers` speakers in a ring, each on its own channel, with
// values that survive their text form.
LayoutPtr ringLayout(const std::string& name, int speakers) {
    LayoutPtr layout(new Layout());
    layout->Format = name;
    layout->Method = "Basic";
    layout->PipeFramework = "DirectSound";
    layout->PipeDevice = "Primary";
    layout->Gain = 0.5f;
    for (int i = 0; i < speakers; ++i) {
        vell3::spk::Speaker& s = layout->speakers().append();
        // Starting from a default Speaker gives the fields not set below a known value, whatever
        // append() hands back; the channel below is treated the same way.
        s = vell3::spk::Speaker();
        s.Label = "S" + std::to_string(i);
        // With four speakers x runs 1.5, 0.5, -0.5, -1.5 and y runs 0, 0.25, 0.5, 0.75. These are
        // exact in binary and short in decimal, so equality after a trip through text can be
        // exact.
        s.Location.x = 1.5 - i;
        s.Location.y = 0.25 * i;
        s.Location.z = 0;
        vell3::spk::Channel& c = layout->channels().append();
        c = vell3::spk::Channel();
        // Channel numbers in the text start at 1, so the speaker with i = 0 plays on "1".
        c.PipePlaybackChannel = std::to_string(i + 1);
        c.Gain = 0.75;
    }
    return layout;
}

// The values differ from the defaults (Order 5 instead of 3, engine Gain 0.5 instead of 1, SRC 3
// instead of 1), so a field lost on the way through text shows up as a difference. Each call
// builds new layouts, which lets a test modify one result and compare it with another.
Configuration twoLayouts() {
    Configuration config;
    config.append() = ringLayout("Quad", 4);
    config.append() = ringLayout("Stereo", 2);
    config.SelectedName = "Stereo";
    config.UseDirectSoundAutoselect = true;
    config.Engine.Gain = 0.5;
    config.Engine.Order = 5;
    config.Engine.SRC = 3;
    // Must stay at 64 or above, because reading raises shorter renderer buffers to 64 and the
    // round trip would then change the value.
    config.AudioRenderer.SuggestedBufferLength = 85;
    return config;
}

// Goes through real text and the parser rather than handing the written tree straight to read(),
// so number formatting and escaping take part in the result.
Configuration throughText(const Configuration& config) {
    Configuration back;
    back.read(slib::SXMLNode(compact(config.write())));
    return back;
}

// Takes the array part of the expected document from the array code itself, so the golden text
// below pins down the rest of the document and need not change when the standard arrays do.
std::string standardArraySetText() {
    vell3::array::ArraySet arrays;
    arrays.makeStandard();
    return compact(arrays.toSXML());
}

// Attributes stand in alphabetical order and the children in a fixed order with the array set
// last. IsReadOnly and Diagnostic are missing because the engine record leaves them out at their
// default values.
TEST(ConfigurationTest, DefaultConfigurationWritesTheGoldenText) {
    const std::string expected =
        "<Configuration SelectedName=\"\" UseDirectSoundAutoselect=\"False\">"
        "<Quenvaris DefaultFilterOrder=\"1\" DefaultSampleRate=\"48000\" EffectsQuality=\"High\" "
        "Gain=\"1\" IgnoreGameSampleRate=\"False\" IsLoggingVerbose=\"False\" "
        "IsSuspendSupported=\"True\" MasqueradeAsGenericHardware=\"False\" "
        "MasqueradeAsGenericSoftware=\"False\" MeasureOutputPeak=\"True\" "
        "OnlyOneReverb=\"False\" Order=\"3\" ReleaseASIOInBackground=\"False\" SRC=\"Linear\" "
        "SuggestedBufferCount=\"4\" SuggestedBufferLength=\"512\" "
        "UseFullLateReflections=\"True\" UseParallelDecoder=\"False\"/>"
        "<AudioRenderer Gain=\"1\" IsLoggingVerbose=\"False\" MeasureOutputPeak=\"True\" "
        "SuggestedBufferCount=\"3\" SuggestedBufferLength=\"1024\" UseParallelDecoder=\"True\"/>" +
        standardArraySetText() + "</Configuration>";
    const std::string text = compact(Configuration().write());
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(ConfigurationTest, DefaultConstructionAndSetDefaultsDifferInAutoselect) {
    const Configuration fresh;
    EXPECT_FALSE(fresh.UseDirectSoundAutoselect);
    EXPECT_EQ(fresh.getCount(), 0u);
    EXPECT_EQ(fresh.SelectedName, "");

    // Starts from a filled configuration so that the checks show a real reset and not values that
    // were at their defaults already.
    Configuration reset = twoLayouts();
    reset.setDefaults();
    EXPECT_TRUE(reset.UseDirectSoundAutoselect);
    EXPECT_EQ(reset.getCount(), 0u);
    EXPECT_EQ(reset.SelectedName, "");
    EXPECT_EQ(reset.Engine, vell3::QuorlConfig());
    EXPECT_EQ(reset.AudioRenderer, vell3::AudioRendererConfig());
    EXPECT_NE(reset, fresh);
    // Once the flag is switched back, full equality shows that it was the only difference between
    // setDefaults() and a newly constructed object.
    reset.UseDirectSoundAutoselect = false;
    EXPECT_EQ(reset, fresh);
}

double slowRating() { return 0.5; }

TEST(ConfigurationTest, SetDefaultsWithAutoselectChoosesTheEngineSettings) {
    // Avoids a real measurement and makes the result repeatable. The old source returns right
    // after the call, so a failed ASSERT further down cannot leave the replacement active for
    // later tests.
    const auto previous = hcml::performance::setRatingSource(slowRating);
    Configuration config = twoLayouts();
    RecordingLog log;
    config.setDefaultsWithAutoselect(log);
    hcml::performance::setRatingSource(previous);

    const int processors = platform::cpu::processorCount();
    EXPECT_EQ(config.getCount(), 0u);
    EXPECT_TRUE(config.UseDirectSoundAutoselect);
    // The chosen band depends on the processor count of the machine, so the expectation is
    // computed with the overload that takes both inputs instead of being written out.
    vell3::QuorlConfig expected;
    RecordingLog ignored;
    expected.autoselect(ignored, processors, 0.5);
    EXPECT_EQ(config.Engine, expected);
    // This length is the same in each band and differs from the constructor's 512, so it shows
    // that autoselection ran.
    EXPECT_EQ(config.Engine.SuggestedBufferLength, 256u);
    ASSERT_EQ(log.lines.size(), 1u);
    // The line shows the rating times 100: 0.5 becomes 50.
    EXPECT_EQ(log.lines[0], "I:Autoselecting game settings using performance rating " +
                                std::to_string(processors) + "@50.");
}

TEST(ConfigurationTest, ShortDecimalsSurviveTheTextForm) {
    Configuration config = twoLayouts();
    // A Diagnostic other than 0 or 1 is not written, and a missing one reads as 2. The
    // configurations still compare equal below, since equality ignores this field; that is why it
    // gets its own check.
    config.Engine.Diagnostic = 5;
    const Configuration back = throughText(config);
    EXPECT_EQ(back, config);
    EXPECT_EQ(back.Engine.Diagnostic, 2);
    ASSERT_EQ(back.getCount(), 2u);
    EXPECT_EQ(back[0]->getName(), "Quad");
    EXPECT_EQ(back[1]->getName(), "Stereo");
    EXPECT_EQ(back.AudioRenderer.SuggestedBufferLength, 85u);
}

TEST(ConfigurationTest, LongDecimalsDoNotSurviveTheTextForm) {
    Configuration config = twoLayouts();
    // Doubles are written with six significant digits, so 0.123456789 becomes "0.123457". A
    // configuration compared with its stored form can therefore differ although nobody changed it.
    config.Engine.Gain = 0.123456789;
    const Configuration back = throughText(config);
    EXPECT_EQ(back.Engine.Gain, 0.123457);
    EXPECT_NE(back, config);
    // From then on the text is stable.
    EXPECT_EQ(throughText(back), back);
}

// The configuration is rebuilt before each change, so each check sees exactly one difference from
// the base.
TEST(ConfigurationTest, EqualityLooksAtEveryPart) {
    const Configuration base = twoLayouts();
    EXPECT_EQ(base, twoLayouts());

    Configuration c = twoLayouts();
    c.SelectedName = "Quad";
    EXPECT_NE(c, base);

    c = twoLayouts();
    c.UseDirectSoundAutoselect = false;
    EXPECT_NE(c, base);

    c = twoLayouts();
    c.Engine.Order = 4;
    EXPECT_NE(c, base);

    c = twoLayouts();
    // The one exception: twoLayouts() has Diagnostic 2, and changing it to 0 leaves the
    // configurations equal.
    c.Engine.Diagnostic = 0;
    EXPECT_EQ(c, base);

    c = twoLayouts();
    c.AudioRenderer.UseParallelDecoder = false;
    EXPECT_NE(c, base);

    c = twoLayouts();
    c.append() = ringLayout("Mono", 1);
    EXPECT_NE(c, base);

    c = twoLayouts();
    // A change deep inside a layout must count, so layouts are compared by content down to the
    // speaker coordinates.
    c[1]->speakers()[0].Location.z = 1.0;
    EXPECT_NE(c, base);
}

TEST(ConfigurationTest, TheOrderOfLayoutsMatters) {
    const Configuration base = twoLayouts();
    Configuration swapped = twoLayouts();
    // This handle keeps the "Quad" layout alive while its slot is overwritten. After the swap the
    // same two layouts are present and only their positions differ.
    const LayoutPtr first = swapped[0];
    swapped[0] = swapped[1];
    swapped[1] = first;
    EXPECT_NE(swapped, base);
}

// NaN is unequal to itself, so a comparison that took a shortcut for identical addresses would
// fail here.
TEST(ConfigurationTest, ANaNMakesAConfigurationUnequalToItself) {
    Configuration config = twoLayouts();
    config[0]->speakers()[1].Location.y = std::nan("");
    EXPECT_FALSE(config == config);
}

TEST(ConfigurationTest, CopiesShareNoLayout) {
    const Configuration b = twoLayouts();
    Configuration a;
    a = b;
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.getCount(), 2u);
    EXPECT_NE(a[0].get(), b[0].get());
    // A count of 1 on both sides shows that assignment cloned the layouts; copying the handles
    // would give 2, and the edits below would reach b.
    EXPECT_EQ(a[0].useCount(), 1);
    EXPECT_EQ(b[0].useCount(), 1);

    a[0]->speakers()[0].Location.x = 9.0;
    a[1]->Method = "Other";
    EXPECT_EQ(b[0]->speakers()[0].Location.x, 1.5);
    EXPECT_EQ(b[1]->Method, "Basic");
    EXPECT_EQ(b, twoLayouts());

    Configuration copied(b);
    EXPECT_EQ(copied, b);
    EXPECT_NE(copied[1].get(), b[1].get());

    // Assigning a shorter configuration drops the extra layouts.
    a = Configuration();
    EXPECT_EQ(a.getCount(), 0u);
    a = a;
    EXPECT_EQ(a, Configuration());
}

TEST(ConfigurationTest, ADocumentWithoutLayoutsIsValid) {
    // Begins with two layouts so the read has to remove what was there before.
    Configuration config = twoLayouts();
    std::unique_ptr<slib::SXMLNode> document(Configuration().write());
    // The selected name is taken as it stands, even when no layout carries it.
    document->attributes["SelectedName"] = "Anything";
    config.read(*document);
    EXPECT_EQ(config.getCount(), 0u);
    EXPECT_EQ(config.SelectedName, "Anything");
}

TEST(ConfigurationTest, ArraySetAndUnknownChildrenAreIgnored) {
    const Configuration original = twoLayouts();
    std::unique_ptr<slib::SXMLNode> document(original.write());
    auto unknown = std::make_unique<slib::SXMLNode>();
    unknown->label = "Future";
    unknown->attributes["X"] = "1";
    // Position 1 lies between the two layouts, so finding both of them shows that reading carries
    // on past a label it does not know.
    document->children.insert(document->children.begin() + 1, std::move(unknown));
    Configuration withExtras;
    withExtras.read(*document);
    EXPECT_EQ(withExtras, original);

    // Without its "ArraySet" the document reads the same, and writing adds a
    // fresh one.
    document->children.pop_back();
    // Removing the last child above works only because write() puts the array set at the end.
    Configuration without;
    without.read(*document);
    EXPECT_EQ(without, original);
    EXPECT_EQ(compact(without.write()), compact(original.write()));
}

// Each case edits its own freshly parsed copy of a valid document, so the edit is the only reason
// for the failure and cases cannot influence each other.
TEST(ConfigurationTest, ReadFailures) {
    const std::string good = compact(twoLayouts().write());
    struct Case {
        std::string edit;  // what the case does, for the trace
        std::function<void(slib::SXMLNode&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"label", [](slib::SXMLNode& d) { d.label = "Config"; },
         "A label was 'Config', but 'Configuration' was expected."},
        {"SelectedName", [](slib::SXMLNode& d) { d.attributes.erase("SelectedName"); },
         "Attribute 'SelectedName' not found in 'Configuration'."},
        {"UseDirectSoundAutoselect",
         [](slib::SXMLNode& d) { d.attributes.erase("UseDirectSoundAutoselect"); },
         "Attribute 'UseDirectSoundAutoselect' not found in 'Configuration'."},
        {"bool", [](slib::SXMLNode& d) { d.attributes["UseDirectSoundAutoselect"] = "Yes"; },
         "Unable to parse string 'Yes' as 'True' or 'False'."},
        {"no AudioRenderer",
         [](slib::SXMLNode& d) {
             for (auto it = d.children.begin(); it != d.children.end(); ++it) {
                 if ((*it)->label == "AudioRenderer") {
                     d.children.erase(it);
                     // Erasing invalidates the iterator, so the loop must end here.
                     break;
                 }
             }
         },
         "Child 'AudioRenderer' not found in 'Configuration'."},
        {"two Quenvaris",
         [](slib::SXMLNode& d) {
             // This second element lacks required attributes such as Order. Getting the duplicate
             // message instead of a missing attribute shows that the duplicate is noticed before
             // its contents are read.
             d.children.emplace_back(new slib::SXMLNode(
                 "<Quenvaris DefaultSampleRate=\"1\" EffectsQuality=\"High\" Gain=\"1\"/>"));
         },
         "Child 'Quenvaris' found more than once in 'Configuration'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        slib::SXMLNode document(good);
        c.change(document);
        Configuration config;
        EXPECT_EQ(messageOf([&] { config.read(document); }), c.message);
    }
}

TEST(ConfigurationTest, AFailedLayoutStaysInTheList) {
    slib::SXMLNode document(compact(twoLayouts().write()));
    // The second layout loses its "Method".
    document.children[1]->attributes.erase("Method");
    Configuration config;
    EXPECT_THROW(config.read(document), slib::BadXMLException);
    // A layout joins the list before its own contents are read, so the one that failed is still
    // there, non-null and only partly filled. After an exception the object is neither its old
    // self nor a complete new one.
    ASSERT_EQ(config.getCount(), 2u);
    EXPECT_EQ(config[0]->getName(), "Quad");
    EXPECT_FALSE(config[1].isNull());
    // The configuration's own attributes are read before its layouts, so the name has arrived
    // despite the failure.
    EXPECT_EQ(config.SelectedName, "Stereo");
}

}  // namespace
