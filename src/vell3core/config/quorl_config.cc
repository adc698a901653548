/*
 * Converts the engine and output-renderer settings between records and XML elements, and picks
 * engine settings to suit the speed of the machine. Reading takes required attributes through
 * getAttribute and optional ones through findAttribute, and brings most out-of-range engine
 * numbers back to a usable value instead of refusing them. Writing leaves out an optional
 * attribute where its absence already reads back as the same value. Autoselection starts from the
 * defaults, turns rating times processor count into a preset and an order, and applies them
 * through the two quality setters.
 */
#include "vell3core/config/quorl_config.h"

#include <cmath>
#include <memory>
#include <string>

#include "math/performance_test.h"
#include "platform/cpu/cpu_info.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/src/approach.h"

namespace vell3 {

namespace {

// The text has to stay a form that slib::parseBool accepts, because read passes these attributes
// back through it.
const char* boolText(bool value) { return value ? "True" : "False"; }

// The value of an optional attribute, or null when the element lacks it.
const std::string* findAttribute(const slib::SXMLNode& node, const char* name) {
    // The result points into the node's own attribute map, so it is valid only while the node
    // lives and that attribute stays in place.
    const auto it = node.attributes.find(name);
    return it == node.attributes.end() ? nullptr : &it->second;
}

// The SRC tokens in approach order; an unknown token reads as Linear.
int parseApproachToken(const std::string& text) {
    // The position in this table is the number stored in SRC, and write casts that number back to
    // src::Approach. The tokens must therefore keep the order of the enumerators: "SincMedium" is
    // found at index 3 and stored as 3. The comparison is exact, so a different letter case counts
    // as unknown.
    static const char* const tokens[] = {"Off", "Linear", "SincLow", "SincMedium", "SincHigh"};
    for (int i = 0; i < 5; ++i) {
        if (text == tokens[i])
            return i;
    }
    return static_cast<int>(src::Approach::Linear);
}

// The integer part of rating x 100 + 0.5 as decimal text. A rating that is
// not a number has no integer part; the line then says "nan" instead of
// converting it, which would be undefined.
std::string ratingPercentText(double rating) {
    // For positive ratings this rounds to the nearest percent: 0.987 gives 98.7 + 0.5 = 99.2, cut
    // to 99.
    const double scaled = std::trunc(rating * 100.0 + 0.5);
    if (std::isnan(scaled))
        return "nan";
    // The limit lies just below 2^63, about 9.22e18, so the cast to long long stays defined.
    // Larger or infinite values are printed as a double instead.
    if (std::fabs(scaled) < 9.0e18)
        return slib::toString<long long>(static_cast<long long>(scaled));
    return slib::toString<double>(scaled);
}

}  // namespace

void QuorlConfig::read(const slib::SXMLNode& node) {
    // The label is checked before anything is stored, so an element of the wrong kind leaves the
    // record as it was.
    node.checkLabel("Quenvaris");

    const double gain = slib::parseDouble(node.getAttribute("Gain"));
    // Below 0, not a number or infinite: unity. Zero is a valid (silent) gain.
    Gain = (gain >= 0.0 && std::isfinite(gain)) ? gain : 1.0;

    const std::int64_t rate = slib::parseInt(node.getAttribute("DefaultSampleRate"));
    DefaultSampleRate = rate <= 0 ? 48000 : static_cast<int>(rate);

    // The order is clamped while still unsigned and 64 bits wide, so the narrowing to int below
    // only sees 1 to 5: 9 becomes 5 and 0 becomes 1.
    std::uint64_t order = slib::parseUnsigned(node.getAttribute("Order"));
    if (order > 5)
        order = 5;
    if (order < 1)
        order = 1;
    Order = static_cast<int>(order);

    // A length under 64 frames is raised to 64, and below a count of zero becomes one, so neither
    // field can be left at zero by a small input.
    const std::uint64_t length = slib::parseUnsigned(node.getAttribute("SuggestedBufferLength"));
    SuggestedBufferLength = length < 64 ? 64u : static_cast<unsigned int>(length);

    const std::uint64_t count = slib::parseUnsigned(node.getAttribute("SuggestedBufferCount"));
    SuggestedBufferCount = count == 0 ? 1u : static_cast<unsigned int>(count);

    // Only the exact text "Low" selects low quality; any other value reads as high.
    EffectsQuality = node.getAttribute("EffectsQuality") != "Low";

    const std::string* text = findAttribute(node, "SRC");
    SRC = text ? parseApproachToken(*text) : static_cast<int>(src::Approach::Linear);

    // The fallback for a missing attribute differs from flag to flag: read-only is off, while
    // suspend support further down is on. Each matches the default of its field in the class.
    text = findAttribute(node, "IsReadOnly");
    IsReadOnly = text ? slib::parseBool(*text) : false;

    IsLoggingVerbose = slib::parseBool(node.getAttribute("IsLoggingVerbose"));

    text = findAttribute(node, "IsSuspendSupported");
    IsSuspendSupported = text ? slib::parseBool(*text) : true;

    MeasureOutputPeak = slib::parseBool(node.getAttribute("MeasureOutputPeak"));
    UseParallelDecoder = slib::parseBool(node.getAttribute("UseParallelDecoder"));
    OnlyOneReverb = slib::parseBool(node.getAttribute("OnlyOneReverb"));
    IgnoreGameSampleRate = slib::parseBool(node.getAttribute("IgnoreGameSampleRate"));

    text = findAttribute(node, "ReleaseASIOInBackground");
    ReleaseASIOInBackground = text ? slib::parseBool(*text) : false;

    // Values other than 1 and 2 fall back to 1 instead of being clamped, so 3 gives 1, not 2.
    text = findAttribute(node, "DefaultFilterOrder");
    if (text) {
        const std::uint64_t filterOrder = slib::parseUnsigned(*text);
        DefaultFilterOrder =
            (filterOrder == 1 || filterOrder == 2) ? static_cast<int>(filterOrder) : 1;
    } else {
        DefaultFilterOrder = 1;
    }

    // A missing attribute and an unknown word both select reporting on undefined audio. The writer
    // relies on this and emits no attribute for that setting.
    text = findAttribute(node, "Diagnostic");
    if (text && *text == "Never")
        Diagnostic = diagnosticNever;
    else if (text && *text == "Regularly")
        Diagnostic = diagnosticRegularly;
    else
        Diagnostic = diagnosticOnUndefinedAudio;

    MasqueradeAsGenericSoftware = slib::parseBool(node.getAttribute("MasqueradeAsGenericSoftware"));
    MasqueradeAsGenericHardware = slib::parseBool(node.getAttribute("MasqueradeAsGenericHardware"));
}

slib::SXMLNode* QuorlConfig::write() const {
    // The unique_ptr frees the half-built element if a later step throws, as approachToken does
    // for an SRC outside its range. Ownership passes to the caller only at the release.
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Quenvaris";
    auto& a = node->attributes;
    a["Gain"] = slib::toString<double>(Gain);
    a["DefaultSampleRate"] = slib::toString<int>(DefaultSampleRate);
    a["SuggestedBufferLength"] = slib::toString<unsigned int>(SuggestedBufferLength);
    a["SuggestedBufferCount"] = slib::toString<unsigned int>(SuggestedBufferCount);
    a["Order"] = slib::toString<int>(Order);
    // Derived from EffectsQuality; reading ignores it.
    a["UseFullLateReflections"] = boolText(EffectsQuality);
    a["EffectsQuality"] = EffectsQuality ? "High" : "Low";
    a["SRC"] = src::approachToken(static_cast<src::Approach>(SRC));
    // Written only when set, because read takes a missing attribute as false.
    if (IsReadOnly)
        a["IsReadOnly"] = "True";
    a["IsLoggingVerbose"] = boolText(IsLoggingVerbose);
    a["IsSuspendSupported"] = boolText(IsSuspendSupported);
    a["MeasureOutputPeak"] = boolText(MeasureOutputPeak);
    a["UseParallelDecoder"] = boolText(UseParallelDecoder);
    a["OnlyOneReverb"] = boolText(OnlyOneReverb);
    a["IgnoreGameSampleRate"] = boolText(IgnoreGameSampleRate);
    a["ReleaseASIOInBackground"] = boolText(ReleaseASIOInBackground);
    a["DefaultFilterOrder"] = slib::toString<int>(DefaultFilterOrder);
    if (Diagnostic == diagnosticNever)
        a["Diagnostic"] = "Never";
    else if (Diagnostic == diagnosticRegularly)
        a["Diagnostic"] = "Regularly";
    a["MasqueradeAsGenericSoftware"] = boolText(MasqueradeAsGenericSoftware);
    a["MasqueradeAsGenericHardware"] = boolText(MasqueradeAsGenericHardware);
    return node.release();
}

bool QuorlConfig::operator==(const QuorlConfig& other) const {
    // The fields are compared by hand, so a field added to the class takes no part in change
    // detection until it is added here.
    return Gain == other.Gain && Order == other.Order && EffectsQuality == other.EffectsQuality &&
           SRC == other.SRC && IsReadOnly == other.IsReadOnly &&
           IsLoggingVerbose == other.IsLoggingVerbose &&
           IsSuspendSupported == other.IsSuspendSupported &&
           MeasureOutputPeak == other.MeasureOutputPeak &&
           UseParallelDecoder == other.UseParallelDecoder && OnlyOneReverb == other.OnlyOneReverb &&
           IgnoreGameSampleRate == other.IgnoreGameSampleRate &&
           ReleaseASIOInBackground == other.ReleaseASIOInBackground &&
           DefaultFilterOrder == other.DefaultFilterOrder &&
           DefaultSampleRate == other.DefaultSampleRate &&
           SuggestedBufferLength == other.SuggestedBufferLength &&
           SuggestedBufferCount == other.SuggestedBufferCount &&
           MasqueradeAsGenericSoftware == other.MasqueradeAsGenericSoftware &&
           MasqueradeAsGenericHardware == other.MasqueradeAsGenericHardware;
}

void QuorlConfig::autoselect(slib::Log& log) {
    // The defaults come first, so that a failed measurement leaves them.
    *this = QuorlConfig();
    // Both measurements are taken before the other overload runs, which holds the actual choice
    // and can be given fixed numbers without the one-second measurement.
    const int processors = platform::cpu::processorCount();
    const double rating = hcml::performance::computePerformanceRating();
    autoselect(log, processors, rating);
}

void QuorlConfig::autoselect(slib::Log& log, int processorCount, double rating) {
    *this = QuorlConfig();
    // With 8 processors and a rating of 0.4 the line ends in "8@40.", from 40 + 0.5 cut to 40.
    log.log("Autoselecting game settings using performance rating " +
                slib::toString<int>(processorCount) + "@" + ratingPercentText(rating) + ".",
            false);

    // Three buffers of 256 frames hold 768 frames, 16 ms at 48000 frames per second. The two
    // slowest bands raise the count to 7, which gives 1792 frames or about 37 ms, trading delay
    // for more time to render.
    SuggestedBufferLength = 256;
    SuggestedBufferCount = 3;

    // Each bound belongs to the band above it; a product that is not a number
    // compares false everywhere and lands in the top band.
    const double c = rating * static_cast<double>(processorCount);
    // The tests run in ascending order, so each one needs only its upper bound. A rating of 0.4 on
    // 8 processors gives 3.2, which passes 2.4 but not 3.4 and so takes preset 2 with order 2.
    // Order 5 is not chosen by any band.
    int preset;
    int order;
    if (c < 1.2) {
        preset = 0;
        order = 1;
        SuggestedBufferCount = 7;
    } else if (c < 1.5) {
        preset = 1;
        order = 1;
        SuggestedBufferCount = 7;
    } else if (c < 2.4) {
        preset = 1;
        order = 2;
    } else if (c < 3.4) {
        preset = 2;
        order = 2;
    } else if (c < 4.2) {
        preset = 2;
        order = 3;
    } else if (c < 4.7) {
        preset = 2;
        order = 4;
    } else {
        preset = 3;
        order = 4;
    }
    // The bands yield presets 0 to 3 and orders 1 to 4 only, so neither setter can throw from
    // here.
    setProcessingQuality(preset);
    setSpatialisationQuality(order);
}

void QuorlConfig::setProcessingQuality(int preset) {
    switch (preset) {
    case 0:
        EffectsQuality = false;
        OnlyOneReverb = true;
        SRC = static_cast<int>(src::Approach::Linear);
        break;
    case 1:
        // Presets 1 to 3 share the effect settings and differ only in the sample-rate converter,
        // which moves from Linear through SincLow to SincMedium.
        EffectsQuality = true;
        OnlyOneReverb = false;
        SRC = static_cast<int>(src::Approach::Linear);
        break;
    case 2:
        EffectsQuality = true;
        OnlyOneReverb = false;
        SRC = static_cast<int>(src::Approach::SincLow);
        break;
    case 3:
        EffectsQuality = true;
        OnlyOneReverb = false;
        SRC = static_cast<int>(src::Approach::SincMedium);
        break;
    default:
        // Thrown before any field is assigned, so a bad preset leaves the current quality settings
        // in place.
        throw slib::IntegrityFailureException("..\\src\\vell3core\\quorlconfig", 112);
    }
}

void QuorlConfig::setSpatialisationQuality(int order) {
    // A caller's bad order is refused here, whereas read clamps one found in the document.
    if (order < 1 || order > 5)
        throw slib::BadStateException("An invalid spatialisation quality was selected.");
    Order = order;
}

void AudioRendererConfig::read(const slib::SXMLNode& node) {
    node.checkLabel("AudioRenderer");
    Gain = slib::parseDouble(node.getAttribute("Gain"));
    const std::uint64_t length = slib::parseUnsigned(node.getAttribute("SuggestedBufferLength"));
    // The same lower limits as for the engine settings apply: 63 frames become 64, and a count of
    // zero becomes one.
    SuggestedBufferLength = length < 64 ? 64u : static_cast<unsigned int>(length);
    const std::uint64_t count = slib::parseUnsigned(node.getAttribute("SuggestedBufferCount"));
    SuggestedBufferCount = count == 0 ? 1u : static_cast<unsigned int>(count);
    IsLoggingVerbose = slib::parseBool(node.getAttribute("IsLoggingVerbose"));
    MeasureOutputPeak = slib::parseBool(node.getAttribute("MeasureOutputPeak"));
    UseParallelDecoder = slib::parseBool(node.getAttribute("UseParallelDecoder"));
}

// All six attributes are written whatever their values, because read requires each of them and has
// no fallback for a missing one.
slib::SXMLNode* AudioRendererConfig::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "AudioRenderer";
    auto& a = node->attributes;
    a["Gain"] = slib::toString<double>(Gain);
    a["SuggestedBufferLength"] = slib::toString<unsigned int>(SuggestedBufferLength);
    a["SuggestedBufferCount"] = slib::toString<unsigned int>(SuggestedBufferCount);
    a["IsLoggingVerbose"] = boolText(IsLoggingVerbose);
    a["MeasureOutputPeak"] = boolText(MeasureOutputPeak);
    a["UseParallelDecoder"] = boolText(UseParallelDecoder);
    return node.release();
}

bool AudioRendererConfig::operator==(const AudioRendererConfig& other) const {
    return Gain == other.Gain && SuggestedBufferLength == other.SuggestedBufferLength &&
           SuggestedBufferCount == other.SuggestedBufferCount &&
           IsLoggingVerbose == other.IsLoggingVerbose &&
           MeasureOutputPeak == other.MeasureOutputPeak &&
           UseParallelDecoder == other.UseParallelDecoder;
}

}  // namespace vell3
