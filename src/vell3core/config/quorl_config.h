#pragma once
// The engine settings ("Quenvaris" element) and the output-renderer settings
// ("AudioRenderer" element) of the configuration document, the processing
// quality presets, and the quality autoselection from the processor
// performance rating.
//
// Plain values: one thread at a time. The driver's copies in the active and
// pending configuration are guarded by the configuration mutex
// (vell3core/config_store.h).

#include <cstdint>

#include "slib/log.h"
#include "slib/sxml.h"

namespace vell3 {

// Engine settings. Reading clamps the numbers into their ranges (see read).
class QuorlConfig {
public:
    QuorlConfig() = default;

    // Fills the record from a "Quenvaris" element, field by field; each value
    // is stored as soon as it is read, so a failure (slib::BadXMLException for
    // a wrong label or a missing required attribute, slib::BadDataException
    // from a parser) leaves the fields read before it changed.
    void read(const slib::SXMLNode& node);

    // A new "Quenvaris" element, owned by the caller. Throws
    // slib::BadDataException for an SRC outside 0..4.
    slib::SXMLNode* write() const;

    // Every field but Diagnostic equal; Gain compared exactly (a NaN never
    // equals anything).
    bool operator==(const QuorlConfig& other) const;
    bool operator!=(const QuorlConfig& other) const { return !(*this == other); }

    // Resets every field to its default, measures the processor performance
    // rating (about one second, hcml::performance::computePerformanceRating)
    // and the processor count, then chooses the settings from them (below).
    void autoselect(slib::Log& log);

    // The choice of autoselect from a given processor count and rating: resets
    // every field to its default, logs the information line
    // "Autoselecting game settings using performance rating <N>@<R>." (R: the
    // integer part of rating x 100 + 0.5; "nan" when that is not a number),
    // then picks the processing preset, Order and buffer settings by
    // rating x processorCount.
    void autoselect(slib::Log& log, int processorCount, double rating);

    // Processing presets 0..3 set EffectsQuality, OnlyOneReverb and SRC only.
    // Any other preset throws slib::IntegrityFailureException.
    void setProcessingQuality(int preset);

    // Order = order for 1..5; otherwise throws slib::BadStateException
    // "An invalid spatialisation quality was selected." and keeps Order.
    void setSpatialisationQuality(int order);

    // Diagnostic values.
    static constexpr int diagnosticNever = 0;
    static constexpr int diagnosticRegularly = 1;
    static constexpr int diagnosticOnUndefinedAudio = 2;

    double Gain = 1.0;                     // overall linear output gain, finite and >= 0
    int Order = 3;                         // spherical-harmonic order of the sound field, 1..5
    bool EffectsQuality = true;            // effect processors: true High, false Low
    int SRC = 1;                           // vell3::src::Approach; Linear by default
    bool IsReadOnly = false;               // the driver logs nothing
    bool IsLoggingVerbose = false;         // API failures and information lines are logged
    bool IsSuspendSupported = true;        // alcSuspendContext / alcProcessContext take effect
    bool MeasureOutputPeak = true;         // the decoder stage measures its output peak
    bool UseParallelDecoder = false;       // the decoder runs on its own thread
    bool OnlyOneReverb = false;            // at most one effect slot may hold a reverb
    bool IgnoreGameSampleRate = false;     // always render at DefaultSampleRate
    bool ReleaseASIOInBackground = false;  // kept and written only
    int DefaultFilterOrder = 1;            // EFX filter order when a context chooses none: 1 or 2
    int Diagnostic = diagnosticOnUndefinedAudio;  // when the renderer reports diagnostics
    int DefaultSampleRate = 48000;                // frames per second
    unsigned int SuggestedBufferLength = 512;     // output buffer length in frames, >= 64
    unsigned int SuggestedBufferCount = 4;        // number of output buffers, >= 1
    bool MasqueradeAsGenericSoftware = false;     // device list also offers "Generic Software"
    bool MasqueradeAsGenericHardware = false;     // device list also offers "Generic Hardware"
};

// Output-renderer settings: read, compared and written with the document; the
// driver does not act on them.
class AudioRendererConfig {
public:
    AudioRendererConfig() = default;

    // Fills the record from an "AudioRenderer" element; all six attributes
    // are required. Failures as QuorlConfig::read.
    void read(const slib::SXMLNode& node);
    // A new "AudioRenderer" element, owned by the caller.
    slib::SXMLNode* write() const;

    // All six fields equal, Gain exactly.
    bool operator==(const AudioRendererConfig& other) const;
    bool operator!=(const AudioRendererConfig& other) const { return !(*this == other); }

    double Gain = 1.0;
    unsigned int SuggestedBufferLength = 1024;  // >= 64 after reading
    unsigned int SuggestedBufferCount = 3;      // >= 1 after reading
    bool IsLoggingVerbose = false;
    bool MeasureOutputPeak = true;
    bool UseParallelDecoder = true;
};

}  // namespace vell3
