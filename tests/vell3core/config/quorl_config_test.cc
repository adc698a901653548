/*
 * Pins down the text form and the rules of the two settings records, QuorlConfig for the engine
 * and AudioRendererConfig for the renderer. The read tests take a complete element, change or
 * remove one attribute and look at the resulting field, so any effect comes from that attribute.
 * Later tests cover equality, the quality presets and autoselection, which maps processor count
 * and rating to a preset, an order and buffer sizes. Tests that replace the process-wide rating
 * source restore it before asserting.
 */
#include "vell3core/config/quorl_config.h"

#include <gtest/gtest.h>

#include "support/messages.h"
#include "support/recording_log.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "math/performance_test.h"
#include "platform/cpu/cpu_info.h"
#include "slib/exceptions.h"

namespace {

using vell3::AudioRendererConfig;
using vell3::QuorlConfig;

using qvtest::RecordingLog;

using qvtest::compact;

using qvtest::messageOf;

// A complete engine element as the default record writes it.
std::unique_ptr<slib::SXMLNode> defaultEngineElement() {
    // write() returns a raw pointer that the caller has to delete, hence the immediate wrapping.
    return std::unique_ptr<slib::SXMLNode>(QuorlConfig().write());
}

// IsReadOnly and Diagnostic do not appear, because write() leaves them out at their defaults. The
// text also serves as input for the read tests, including one that feeds it to the wrong record.
const char kDefaultEngineText[] =
    "<Quenvaris DefaultFilterOrder=\"1\" DefaultSampleRate=\"48000\" EffectsQuality=\"High\" "
    "Gain=\"1\" IgnoreGameSampleRate=\"False\" IsLoggingVerbose=\"False\" "
    "IsSuspendSupported=\"True\" MasqueradeAsGenericHardware=\"False\" "
    "MasqueradeAsGenericSoftware=\"False\" MeasureOutputPeak=\"True\" OnlyOneReverb=\"False\" "
    "Order=\"3\" ReleaseASIOInBackground=\"False\" SRC=\"Linear\" SuggestedBufferCount=\"4\" "
    "SuggestedBufferLength=\"512\" UseFullLateReflections=\"True\" "
    "UseParallelDecoder=\"False\"/>";

TEST(QuorlConfigTest, DefaultRecordWritesTheDocumentedElement) {
    EXPECT_EQ(compact(QuorlConfig().write()), kDefaultEngineText);
}

TEST(QuorlConfigTest, DefaultElementReadsBackAsTheDefaults) {
    QuorlConfig config;
    // Two fields are moved away from their defaults so that equality afterwards shows they were
    // really overwritten.
    config.Gain = 0.5;
    config.Order = 5;
    config.read(slib::SXMLNode(kDefaultEngineText));
    EXPECT_EQ(config, QuorlConfig());
    // Checked separately because operator== ignores Diagnostic; the absent attribute reads as 2.
    EXPECT_EQ(config.Diagnostic, 2);
}

// One attribute set to a text; the field it lands in, as a double.
struct ReadCase {
    const char* attribute;
    const char* text;
    double expected;
    // Returning double lets one table cover real numbers, integers and flags.
    std::function<double(const QuorlConfig&)> field;
};

// These accessors turn each field into a double; flags become 1 or 0.
double gainOf(const QuorlConfig& c) { return c.Gain; }
double rateOf(const QuorlConfig& c) { return c.DefaultSampleRate; }
double orderOf(const QuorlConfig& c) { return c.Order; }
double lengthOf(const QuorlConfig& c) { return c.SuggestedBufferLength; }
double countOf(const QuorlConfig& c) { return c.SuggestedBufferCount; }
double filterOrderOf(const QuorlConfig& c) { return c.DefaultFilterOrder; }
double effectsOf(const QuorlConfig& c) { return c.EffectsQuality ? 1 : 0; }
double srcOf(const QuorlConfig& c) { return c.SRC; }
double diagnosticOf(const QuorlConfig& c) { return c.Diagnostic; }
double readOnlyOf(const QuorlConfig& c) { return c.IsReadOnly ? 1 : 0; }
double verboseOf(const QuorlConfig& c) { return c.IsLoggingVerbose ? 1 : 0; }
double softwareOf(const QuorlConfig& c) { return c.MasqueradeAsGenericSoftware ? 1 : 0; }

// Out-of-range numbers are repaired, not rejected. A negative or NaN Gain becomes 1 while 0 stays,
// a sample rate of 0 or less becomes 48000, Order is limited to 1 to 5, and buffer lengths below
// 64 and counts below 1 are raised. A filter order of 3 falls back to 1 instead of being cut to 2.
// Names are case-sensitive: "low" does not mean "Low" and gives high quality, "sinclow" gives SRC
// 1 and "never" gives Diagnostic 2.
TEST(QuorlConfigTest, ReadClampsAndMapsEveryValue) {
    const ReadCase cases[] = {
        {"Gain", "-0.5", 1.0, gainOf},
        {"Gain", "0", 0.0, gainOf},
        {"Gain", "nan", 1.0, gainOf},
        {"Gain", "1e300", 1e300, gainOf},
        {"Gain", "0.25", 0.25, gainOf},
        {"DefaultSampleRate", "0", 48000, rateOf},
        {"DefaultSampleRate", "-44100", 48000, rateOf},
        {"DefaultSampleRate", "44100", 44100, rateOf},
        {"DefaultSampleRate", "1", 1, rateOf},
        {"Order", "9", 5, orderOf},
        {"Order", "2147483647", 5, orderOf},
        {"Order", "5", 5, orderOf},
        {"Order", "1", 1, orderOf},
        {"Order", "0", 1, orderOf},
        {"SuggestedBufferLength", "10", 64, lengthOf},
        {"SuggestedBufferLength", "63", 64, lengthOf},
        {"SuggestedBufferLength", "64", 64, lengthOf},
        {"SuggestedBufferLength", "4096", 4096, lengthOf},
        {"SuggestedBufferCount", "0", 1, countOf},
        {"SuggestedBufferCount", "1", 1, countOf},
        {"SuggestedBufferCount", "9", 9, countOf},
        {"DefaultFilterOrder", "0", 1, filterOrderOf},
        {"DefaultFilterOrder", "1", 1, filterOrderOf},
        {"DefaultFilterOrder", "2", 2, filterOrderOf},
        {"DefaultFilterOrder", "3", 1, filterOrderOf},
        {"EffectsQuality", "Low", 0, effectsOf},
        {"EffectsQuality", "low", 1, effectsOf},
        {"EffectsQuality", "High", 1, effectsOf},
        {"EffectsQuality", "", 1, effectsOf},
        {"SRC", "Off", 0, srcOf},
        {"SRC", "Linear", 1, srcOf},
        {"SRC", "SincLow", 2, srcOf},
        {"SRC", "SincMedium", 3, srcOf},
        {"SRC", "SincHigh", 4, srcOf},
        {"SRC", "sinclow", 1, srcOf},
        {"SRC", "2", 1, srcOf},
        {"Diagnostic", "Never", 0, diagnosticOf},
        {"Diagnostic", "Regularly", 1, diagnosticOf},
        {"Diagnostic", "never", 2, diagnosticOf},
        {"Diagnostic", "0", 2, diagnosticOf},
        {"IsReadOnly", "True", 1, readOnlyOf},
        {"IsReadOnly", "off", 0, readOnlyOf},
        {"IsLoggingVerbose", "1", 1, verboseOf},
        {"MasqueradeAsGenericSoftware", "on", 1, softwareOf},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=\"" + c.text + "\"");
        // A new element per case keeps the previous case's attribute from leaking into this one.
        auto element = defaultEngineElement();
        element->attributes[c.attribute] = c.text;
        QuorlConfig config;
        config.read(*element);
        EXPECT_EQ(c.field(config), c.expected);
    }
}

TEST(QuorlConfigTest, AbsentOptionalAttributesTakeTheirDefaults) {
    // Each of these fields is given a non-default value first, so the test tells "reset to the
    // default" apart from "left as it was" when the attribute is missing.
    QuorlConfig changed;
    changed.IsReadOnly = true;
    changed.IsSuspendSupported = false;
    changed.ReleaseASIOInBackground = true;
    changed.DefaultFilterOrder = 2;
    changed.Diagnostic = 0;
    changed.SRC = 4;

    auto element = defaultEngineElement();
    for (const char* name : {"IsReadOnly", "IsSuspendSupported", "ReleaseASIOInBackground",
                             "DefaultFilterOrder", "Diagnostic", "SRC"})
        element->attributes.erase(name);

    changed.read(*element);
    EXPECT_FALSE(changed.IsReadOnly);
    EXPECT_TRUE(changed.IsSuspendSupported);
    EXPECT_FALSE(changed.ReleaseASIOInBackground);
    EXPECT_EQ(changed.DefaultFilterOrder, 1);
    EXPECT_EQ(changed.Diagnostic, 2);
    EXPECT_EQ(changed.SRC, 1);
}

// Removes one attribute at a time from an otherwise complete element. Unlike the optional ones
// above, these have no fallback, so a document lacking any of them cannot be read.
TEST(QuorlConfigTest, EveryRequiredAttributeIsRequired) {
    for (const char* name :
         {"Gain", "DefaultSampleRate", "Order", "SuggestedBufferLength", "SuggestedBufferCount",
          "EffectsQuality", "IsLoggingVerbose", "MeasureOutputPeak", "UseParallelDecoder",
          "OnlyOneReverb", "IgnoreGameSampleRate", "MasqueradeAsGenericSoftware",
          "MasqueradeAsGenericHardware"}) {
        SCOPED_TRACE(name);
        auto element = defaultEngineElement();
        element->attributes.erase(name);
        QuorlConfig config;
        try {
            config.read(*element);
            // Without this line a read that wrongly succeeds would pass unnoticed, since the
            // checks sit in the catch block.
            ADD_FAILURE() << "read succeeded";
        } catch (const slib::BadXMLException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Attribute '") + name + "' not found in 'Quenvaris'.");
        }
    }
}

// The attribute is written but plays no part in reading: its absence is no error, and "False" does
// not lower the quality when EffectsQuality says "High".
TEST(QuorlConfigTest, UseFullLateReflectionsIsNotRead) {
    auto element = defaultEngineElement();
    element->attributes.erase("UseFullLateReflections");
    QuorlConfig config;
    config.read(*element);
    EXPECT_EQ(config, QuorlConfig());

    element->attributes["UseFullLateReflections"] = "False";
    config.read(*element);
    EXPECT_TRUE(config.EffectsQuality);
}

TEST(QuorlConfigTest, ParserFailuresEndTheReadAndKeepEarlierFields) {
    auto element = defaultEngineElement();
    element->attributes["Gain"] = "0.5";
    // The parser refuses the sign, so "-1" is an error although "0" is accepted and raised to 1.
    // Repairing covers only values that parse.
    element->attributes["Order"] = "-1";
    QuorlConfig config;
    EXPECT_EQ(messageOf([&] { config.read(*element); }), "Unable to parse unsigned integer '-1'.");
    // Gain is read before Order, so it keeps its new value when Order fails. A caller that catches
    // the exception is left with a mixture of old and new fields.
    EXPECT_EQ(config.Gain, 0.5);  // read before the failure
    EXPECT_EQ(config.Order, 3);   // untouched

    element = defaultEngineElement();
    // Flags accept spellings such as "True", "1", "on" and "off", but not "yes".
    element->attributes["MeasureOutputPeak"] = "yes";
    EXPECT_THROW(config.read(*element), slib::BadDataException);

    element = defaultEngineElement();
    element->attributes["Gain"] = "loud";
    EXPECT_THROW(config.read(*element), slib::BadDataException);

    element = defaultEngineElement();
    // Same division as for Order: 3 parses and falls back to 1, while -2 does not parse and
    // throws.
    element->attributes["DefaultFilterOrder"] = "-2";
    EXPECT_THROW(config.read(*element), slib::BadDataException);

    element = defaultEngineElement();
    element->label = "Engine";
    EXPECT_EQ(messageOf([&] { config.read(*element); }),
              "A label was 'Engine', but 'Quenvaris' was expected.");
}

TEST(QuorlConfigTest, WriteShowsLowEffectsQualityTwice) {
    QuorlConfig config;
    config.EffectsQuality = false;
    std::unique_ptr<slib::SXMLNode> element(config.write());
    EXPECT_EQ(element->attributes.at("UseFullLateReflections"), "False");
    EXPECT_EQ(element->attributes.at("EffectsQuality"), "Low");

    // Makes the two attributes contradict each other; EffectsQuality wins and the quality stays
    // low.
    element->attributes["UseFullLateReflections"] = "True";
    QuorlConfig back;
    back.read(*element);
    EXPECT_FALSE(back.EffectsQuality);
}

// Only a true IsReadOnly and a Diagnostic of 0 or 1 are written. Other Diagnostic values produce
// no attribute and no error, so 7 and -1 both come back as 2.
TEST(QuorlConfigTest, WriteLeavesOutDefaultReadOnlyAndOtherDiagnostics) {
    struct Case {
        bool readOnly;
        int diagnostic;
        const char* readOnlyText;    // null: attribute absent
        const char* diagnosticText;  // null: attribute absent
    };
    const Case cases[] = {
        {false, 2, nullptr, nullptr},     {true, 0, "True", "Never"},
        {false, 1, nullptr, "Regularly"}, {false, 7, nullptr, nullptr},
        {false, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        QuorlConfig config;
        config.IsReadOnly = c.readOnly;
        config.Diagnostic = c.diagnostic;
        std::unique_ptr<slib::SXMLNode> element(config.write());
        const auto& a = element->attributes;
        if (c.readOnlyText)
            EXPECT_EQ(a.at("IsReadOnly"), c.readOnlyText);
        else
            EXPECT_EQ(a.count("IsReadOnly"), 0u);
        if (c.diagnosticText)
            EXPECT_EQ(a.at("Diagnostic"), c.diagnosticText);
        else
            EXPECT_EQ(a.count("Diagnostic"), 0u);

        QuorlConfig back;
        back.read(*element);
        EXPECT_EQ(back.IsReadOnly, c.readOnly);
        EXPECT_EQ(back.Diagnostic, (c.diagnostic == 0 || c.diagnostic == 1) ? c.diagnostic : 2);
    }
}

TEST(QuorlConfigTest, WriteRefusesAnUnknownApproach) {
    QuorlConfig config;
    config.SRC = 7;
    // The delete disposes of the element should write() return one after all; when it throws as
    // expected, there is nothing to delete. An SRC without a name is refused, unlike an unknown
    // Diagnostic, which is silently left out.
    EXPECT_EQ(messageOf([&] { delete config.write(); }), "Unknown Approach::Enum value 7.");
    config.SRC = -1;
    EXPECT_THROW(delete config.write(), slib::BadDataException);
}

// Each field differs from its default and lies in the range that read() accepts, for example Order
// 5 and a length of 2048. The round trip therefore has nothing to repair, and the equality test
// can take each field from here as a difference. A field added to the record needs a non-default
// value here to be covered by those tests.
QuorlConfig everythingChanged() {
    QuorlConfig c;
    c.Gain = 0.75;
    c.Order = 5;
    c.EffectsQuality = false;
    c.SRC = 4;
    c.IsReadOnly = true;
    c.IsLoggingVerbose = true;
    c.IsSuspendSupported = false;
    c.MeasureOutputPeak = false;
    c.UseParallelDecoder = true;
    c.OnlyOneReverb = true;
    c.IgnoreGameSampleRate = true;
    c.ReleaseASIOInBackground = true;
    c.DefaultFilterOrder = 2;
    c.Diagnostic = 1;
    c.DefaultSampleRate = 44100;
    c.SuggestedBufferLength = 2048;
    c.SuggestedBufferCount = 8;
    c.MasqueradeAsGenericSoftware = true;
    c.MasqueradeAsGenericHardware = true;
    return c;
}

TEST(QuorlConfigTest, EveryChangedFieldSurvivesItsTextForm) {
    const QuorlConfig original = everythingChanged();
    std::unique_ptr<slib::SXMLNode> element(original.write());
    QuorlConfig back;
    back.read(slib::SXMLNode(element->toText(slib::SXMLNode::styleCompact)));
    EXPECT_EQ(back, original);
    // Equality would not notice a lost Diagnostic, so it is checked by itself.
    EXPECT_EQ(back.Diagnostic, 1);
}

TEST(QuorlConfigTest, EqualityComparesEveryFieldButDiagnostic) {
    const QuorlConfig base;
    const QuorlConfig changed = everythingChanged();
    // Each field alone, copied from the changed record.
    const std::vector<std::function<void(QuorlConfig&)>> setters = {
        [&](QuorlConfig& c) { c.Gain = changed.Gain; },
        [&](QuorlConfig& c) { c.Order = changed.Order; },
        [&](QuorlConfig& c) { c.EffectsQuality = changed.EffectsQuality; },
        [&](QuorlConfig& c) { c.SRC = changed.SRC; },
        [&](QuorlConfig& c) { c.IsReadOnly = changed.IsReadOnly; },
        [&](QuorlConfig& c) { c.IsLoggingVerbose = changed.IsLoggingVerbose; },
        [&](QuorlConfig& c) { c.IsSuspendSupported = changed.IsSuspendSupported; },
        [&](QuorlConfig& c) { c.MeasureOutputPeak = changed.MeasureOutputPeak; },
        [&](QuorlConfig& c) { c.UseParallelDecoder = changed.UseParallelDecoder; },
        [&](QuorlConfig& c) { c.OnlyOneReverb = changed.OnlyOneReverb; },
        [&](QuorlConfig& c) { c.IgnoreGameSampleRate = changed.IgnoreGameSampleRate; },
        [&](QuorlConfig& c) { c.ReleaseASIOInBackground = changed.ReleaseASIOInBackground; },
        [&](QuorlConfig& c) { c.DefaultFilterOrder = changed.DefaultFilterOrder; },
        [&](QuorlConfig& c) { c.DefaultSampleRate = changed.DefaultSampleRate; },
        [&](QuorlConfig& c) { c.SuggestedBufferLength = changed.SuggestedBufferLength; },
        [&](QuorlConfig& c) { c.SuggestedBufferCount = changed.SuggestedBufferCount; },
        [&](QuorlConfig& c) {
            c.MasqueradeAsGenericSoftware = changed.MasqueradeAsGenericSoftware;
        },
        [&](QuorlConfig& c) {
            c.MasqueradeAsGenericHardware = changed.MasqueradeAsGenericHardware;
        },
    };
    for (std::size_t i = 0; i < setters.size(); ++i) {
        SCOPED_TRACE(i);
        // Starts from the defaults each time, so exactly one field differs from the base.
        QuorlConfig c;
        setters[i](c);
        EXPECT_FALSE(c == base);
        // Both operators are checked, so they cannot drift apart.
        EXPECT_TRUE(c != base);
    }

    QuorlConfig diagnosticOnly;
    diagnosticOnly.Diagnostic = 0;
    EXPECT_EQ(diagnosticOnly, base);

    QuorlConfig notANumber;
    // NaN differs from itself, so the record is unequal even to itself. This rules out an address
    // comparison as a shortcut.
    notANumber.Gain = std::nan("");
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(QuorlConfigTest, ProcessingPresetsSetOnlyTheirThreeFields) {
    // The expected values of the three fields that a preset controls. Going from 0 to 1 raises the
    // effects quality and allows more than one reverb; presets 2 and 3 then raise only SRC.
    struct Case {
        int preset;
        bool effectsQuality;
        bool onlyOneReverb;
        int src;
    };
    const Case cases[] = {
        {0, false, true, 1}, {1, true, false, 1}, {2, true, false, 2}, {3, true, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        // Starting from changed values makes it visible if a preset resets a field that is not its
        // own.
        QuorlConfig config = everythingChanged();
        config.setProcessingQuality(c.preset);
        EXPECT_EQ(config.EffectsQuality, c.effectsQuality);
        EXPECT_EQ(config.OnlyOneReverb, c.onlyOneReverb);
        EXPECT_EQ(config.SRC, c.src);

        // Everything else as before.
        QuorlConfig expected = everythingChanged();
        expected.EffectsQuality = c.effectsQuality;
        expected.OnlyOneReverb = c.onlyOneReverb;
        expected.SRC = c.src;
        EXPECT_EQ(config, expected);
    }
}

TEST(QuorlConfigTest, UnknownPresetIsAnInternalError) {
    // One value just above and one just below the valid presets 0 to 3.
    for (int preset : {4, -1}) {
        QuorlConfig config;
        // The text is compared in full, line number and file name included, so moving the code
        // that raises it must not alter them.
        EXPECT_EQ(messageOf([&] { config.setProcessingQuality(preset); }),
                  "There was an assertion failure on line 112 of file "
                  "'..\\src\\vell3core\\quorlconfig'. The assertion was: Line should never be "
                  "reached.");
        EXPECT_THROW(config.setProcessingQuality(preset), slib::IntegrityFailureException);
        // The preset is rejected before any field is assigned.
        EXPECT_EQ(config, QuorlConfig());
    }
}

// Unlike read(), which limits an order of 9 to 5, the setter refuses values outside 1 to 5 and
// keeps the old order.
TEST(QuorlConfigTest, SpatialisationQualityAcceptsOrdersOneToFive) {
    QuorlConfig config;
    for (int order = 1; order <= 5; ++order) {
        config.setSpatialisationQuality(order);
        EXPECT_EQ(config.Order, order);
    }
    for (int order : {0, 6, -3}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(messageOf([&] { config.setSpatialisationQuality(order); }),
                  "An invalid spatialisation quality was selected.");
        EXPECT_THROW(config.setSpatialisationQuality(order), slib::BadStateException);
        // The loop above ended with order 5, so that is the value which must survive each rejected
        // call.
        EXPECT_EQ(config.Order, 5);
    }
}

// The bands are chosen by processors times rating, and each lower bound belongs to the upper band.
// The preset steps up at 1.2, 2.4 and 4.7; the order at 1.5, 3.4 and 4.2; the buffer count drops
// from 7 to 3 at 1.5. Two processors at 0.5 give 1.0, the lowest band, while four at 1.2 give 4.8,
// the highest.
TEST(QuorlConfigTest, AutoselectionBandsAndTheirEdges) {
    struct Case {
        int processors;
        double rating;
        int preset;
        int order;
        unsigned int bufferCount;
    };
    // Comparisons with NaN are false, so an unusable rating passes each "below this bound" test
    // and ends in the top band, like infinity.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {2, 0.5, 0, 1, 7},
        {1, 1.19, 0, 1, 7},
        {1, 1.2, 1, 1, 7},
        {1, 1.49, 1, 1, 7},
        {1, 1.5, 1, 2, 3},
        {1, 2.39, 1, 2, 3},
        {1, 2.4, 2, 2, 3},
        {1, 3.39, 2, 2, 3},
        {1, 3.4, 2, 3, 3},
        {1, 4.19, 2, 3, 3},
        {1, 4.2, 2, 4, 3},
        {1, 4.69, 2, 4, 3},
        {1, 4.7, 3, 4, 3},
        {4, 1.2, 3, 4, 3},
        {1, 0.0, 0, 1, 7},
        {1, nan, 3, 4, 3},
        {1, std::numeric_limits<double>::infinity(), 3, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " x " + std::to_string(c.rating));
        // Starts with everything changed to show that autoselection resets the whole record and
        // does not merely adjust the fields it chooses.
        QuorlConfig config = everythingChanged();
        RecordingLog log;
        config.autoselect(log, c.processors, c.rating);

        // Built from the defaults plus the band's choices; whatever is not listed here has to be
        // back at its default.
        QuorlConfig expected;
        expected.setProcessingQuality(c.preset);
        expected.Order = c.order;
        expected.SuggestedBufferLength = 256;
        expected.SuggestedBufferCount = c.bufferCount;
        EXPECT_EQ(config, expected);
        // Fields that equality ignores are reset too.
        EXPECT_EQ(config.Diagnostic, 2);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_FALSE(log.lines[0].second);
    }
}

// The line shows both inputs separately, not their product. The rating is multiplied by 100 and
// rounded: 1.234 gives 123, 31.416 gives 3142, 0.004999 gives 0 and 0.0051 gives 1. NaN is printed
// as "nan" and does not make the call fail.
TEST(QuorlConfigTest, AutoselectionLogLine) {
    struct Case {
        int processors;
        double rating;
        const char* line;
    };
    const Case cases[] = {
        {2, 0.5, "Autoselecting game settings using performance rating 2@50."},
        {1, 1.234, "Autoselecting game settings using performance rating 1@123."},
        {8, 0.004999, "Autoselecting game settings using performance rating 8@0."},
        {1, 0.0051, "Autoselecting game settings using performance rating 1@1."},
        {16, 31.416, "Autoselecting game settings using performance rating 16@3142."},
        {1, std::numeric_limits<double>::quiet_NaN(),
         "Autoselecting game settings using performance rating 1@nan."},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        QuorlConfig config;
        config.autoselect(log, c.processors, c.rating);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, c.line);
    }
}

double fixedRating() { return 0.5; }

// The overload without numbers must get the rating from the installed source and the processor
// count from the platform. It is compared with the explicit overload, as the count differs between
// machines.
TEST(QuorlConfigTest, AutoselectionMeasuresTheRatingAndCountsProcessors) {
    const auto previous = hcml::performance::setRatingSource(fixedRating);
    RecordingLog log;
    QuorlConfig config;
    config.autoselect(log);
    // Restored before the assertions, so an early return from a failed ASSERT cannot leave the
    // fixed rating in place.
    hcml::performance::setRatingSource(previous);

    const int processors = platform::cpu::processorCount();
    QuorlConfig expected;
    RecordingLog expectedLog;
    expected.autoselect(expectedLog, processors, 0.5);
    EXPECT_EQ(config, expected);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, "Autoselecting game settings using performance rating " +
                                      std::to_string(processors) + "@50.");
}

// "Autoselecting game settings using performance rating " N "@" R ".", with N
// a positive and R a non-negative decimal number.
bool isAutoselectionLine(const std::string& line) {
    const std::string prefix = "Autoselecting game settings using performance rating ";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.empty() || line.back() != '.')
        return false;
    // The subtraction cannot wrap around: the prefix ends in a space and the line in a full stop,
    // so the line is at least one character longer than the prefix. For "...rating 4@123." this
    // leaves "4@123".
    const std::string rest = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const std::size_t at = rest.find('@');
    const auto isNumber = [](const std::string& t) {
        // An empty string has no wrong character either, so emptiness must be ruled out first.
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // The order of the tests matters: a missing "@" is caught before at + 1 is used, and a
    // non-empty first number is established before rest[0] is looked at. The zero check also
    // refuses leading zeros such as "04".
    return at != std::string::npos && isNumber(rest.substr(0, at)) && rest[0] != '0' &&
           isNumber(rest.substr(at + 1));
}

// Tests the pattern itself, because the measurement test below relies on it to reject malformed
// lines: an empty rating, zero processors, "nan" and a missing full stop.
TEST(QuorlConfigTest, AutoselectionLinePatternCheck) {
    EXPECT_TRUE(isAutoselectionLine("Autoselecting game settings using performance rating 4@123."));
    EXPECT_FALSE(isAutoselectionLine("Autoselecting game settings using performance rating 4@."));
    EXPECT_FALSE(isAutoselectionLine("Autoselecting game settings using performance rating 0@1."));
    EXPECT_FALSE(
        isAutoselectionLine("Autoselecting game settings using performance rating 4@nan."));
    EXPECT_FALSE(isAutoselectionLine("Autoselecting game settings using performance rating 4@12"));
}

// Uses the rating source as installed, so the outcome depends on the machine. Only what holds in
// each band is checked: the form of the line, the length of 256 and an order from 1 to 4;
// autoselection does not choose 5.
TEST(QuorlConfigTest, RealMeasurementGivesAWellFormedLine) {
    RecordingLog log;
    QuorlConfig config;
    config.autoselect(log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(isAutoselectionLine(log.lines[0].first)) << log.lines[0].first;
    EXPECT_EQ(config.SuggestedBufferLength, 256u);
    EXPECT_GE(config.Order, 1);
    EXPECT_LE(config.Order, 4);
}

// ---- AudioRendererConfig ----

const char kDefaultRendererText[] =
    "<AudioRenderer Gain=\"1\" IsLoggingVerbose=\"False\" MeasureOutputPeak=\"True\" "
    "SuggestedBufferCount=\"3\" SuggestedBufferLength=\"1024\" UseParallelDecoder=\"True\"/>";

TEST(AudioRendererConfigTest, DefaultRecordWritesTheDocumentedElement) {
    EXPECT_EQ(compact(AudioRendererConfig().write()), kDefaultRendererText);
}

TEST(AudioRendererConfigTest, ReadKeepsGainAndClampsTheBuffers) {
    AudioRendererConfig config;
    config.read(slib::SXMLNode(
        "<AudioRenderer Gain=\"-2\" IsLoggingVerbose=\"True\" MeasureOutputPeak=\"False\" "
        "SuggestedBufferCount=\"0\" SuggestedBufferLength=\"10\" UseParallelDecoder=\"False\"/>"));
    // The renderer's Gain is taken as read, even negative or NaN, where the engine record would
    // replace it with 1. The buffer limits of 64 and 1 are the same for both.
    EXPECT_EQ(config.Gain, -2.0);
    EXPECT_EQ(config.SuggestedBufferLength, 64u);
    EXPECT_EQ(config.SuggestedBufferCount, 1u);
    EXPECT_TRUE(config.IsLoggingVerbose);
    EXPECT_FALSE(config.MeasureOutputPeak);
    EXPECT_FALSE(config.UseParallelDecoder);

    // Reads into the same object again; 64 is exactly the lower limit and has to pass unchanged.
    config.read(slib::SXMLNode(
        "<AudioRenderer Gain=\"nan\" IsLoggingVerbose=\"True\" MeasureOutputPeak=\"False\" "
        "SuggestedBufferCount=\"5\" SuggestedBufferLength=\"64\" UseParallelDecoder=\"False\"/>"));
    EXPECT_TRUE(std::isnan(config.Gain));
    EXPECT_FALSE(config == config);
}

// This record has no optional attributes: each of the six must be present.
TEST(AudioRendererConfigTest, EveryAttributeIsRequired) {
    for (const char* name : {"Gain", "SuggestedBufferLength", "SuggestedBufferCount",
                             "IsLoggingVerbose", "MeasureOutputPeak", "UseParallelDecoder"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<slib::SXMLNode> element(AudioRendererConfig().write());
        element->attributes.erase(name);
        AudioRendererConfig config;
        EXPECT_EQ(messageOf([&] { config.read(*element); }),
                  std::string("Attribute '") + name + "' not found in 'AudioRenderer'.");
    }
    AudioRendererConfig config;
    // The engine element contains all six attributes that the renderer needs, so only its label
    // can be the reason for the rejection.
    EXPECT_THROW(config.read(slib::SXMLNode(kDefaultEngineText)), slib::BadXMLException);
}

TEST(AudioRendererConfigTest, RoundTripAndEquality) {
    // All six fields are set away from their defaults and within the limits, so a field that is
    // not written or not read breaks the equality below.
    AudioRendererConfig changed;
    changed.Gain = 0.5;
    changed.SuggestedBufferLength = 256;
    changed.SuggestedBufferCount = 6;
    changed.IsLoggingVerbose = true;
    changed.MeasureOutputPeak = false;
    changed.UseParallelDecoder = false;
    std::unique_ptr<slib::SXMLNode> element(changed.write());
    AudioRendererConfig back;
    back.read(*element);
    EXPECT_EQ(back, changed);
    EXPECT_NE(back, AudioRendererConfig());

    // A difference in Gain alone must be enough to make two records unequal.
    AudioRendererConfig gainOnly;
    gainOnly.Gain = 0.5;
    EXPECT_NE(gainOnly, AudioRendererConfig());
}

}  // namespace
