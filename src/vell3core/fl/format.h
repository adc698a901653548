#pragma once
// A channel format of a format library: a speaker layout, a spherical-harmonic
// format or a preset, with its optional acoustic model and speaker set, and
// its "Format" element of the library document.
//
// Plain values: one thread at a time. Copies share the acoustic model and the
// speaker set (counted references), which never change once read.

#include <cstdint>
#include <string>

#include "math/generic_vector.h"
#include "slib/smart_ptr.h"
#include "slib/standard_format.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/spk/speakers.h"

namespace vell3::fl {

using SpeakerSetPtr = slib::SmartPtr<spk::SpeakerSet, slib::ThreadsafeCounter>;

// The tag form of a display name: ASCII letters lower-cased, digits kept,
// every other byte dropped ("Surround 5.1 (ITU)" gives "surround51itu").
std::string tagFromName(const std::string& name);

class Format {
public:
    // Empty strings, family 0, no id, no model, no speaker set, no channels.
    Format() = default;

    // Fills format from a "Format" element: "Tag", "Name", "FormatFamily"
    // (standard-format name), "ChannelCount", "IsLayout", "IsPreset", then the
    // optional hexadecimal "KELDAFormat" (0 when absent), the optional
    // "Acoustic" child (one model element, made by factory) and the optional
    // "SpeakerSet" child. Throws at the first problem, leaving the format
    // partly filled; an absent child leaves its field as it was.
    static void read(const slib::SXMLNode& element, aspace::AcousticFactory& factory,
                     Format& format);

    // A new "Format" element, owned by the caller. "KELDAFormat" is written
    // only when not 0, in lower-case hexadecimal.
    static slib::SXMLNode* write(const Format& format);

    // Tag, Name, FormatFamily, presence of model and speaker set,
    // ChannelCount, IsLayout, IsPreset; then equal compact model texts and
    // equal speaker sets. KELDAFormat takes no part.
    bool operator==(const Format& other) const;
    bool operator!=(const Format& other) const { return !(*this == other); }

    std::string Tag;   // key within a library; conversions name formats by it
    std::string Name;  // display name
    slib::StandardFormat FormatFamily = slib::standardFormatUnknown;
    std::uint32_t KELDAFormat = 0;  // external numeric id; 0 for none
    aspace::AcousticPtr Acoustic;   // optional directional model
    SpeakerSetPtr SpeakerSet;       // optional, for speaker layouts
    std::uint32_t ChannelCount = 0;
    bool IsLayout = false;
    bool IsPreset = false;
};

using FormatVector = hcml::GenericVector<Format>;

}  // namespace vell3::fl
