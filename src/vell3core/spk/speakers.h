#pragma once
// Loudspeakers and speaker sets of a layout: where each speaker stands, what
// kind it is, which standard channel it reproduces, and their SXML form.
//
// SXML (R required, O optional when reading; other attributes and children
// are ignored):
//   "Speaker":    "Label" R, "Type" R, "Role" O; one child "Location" R
//   "Location":   "X" R, "Y" R, "Z" R
//   "SpeakerSet": "DiscardDistance" R, "AudienceArrangement" O, "Scale" O
//                 (read only), "BassCrossoverFrequency" O; "Speaker" children
//   "SpeakerSetup": as "SpeakerSet" under another label, plus "Format" R
// Plain values: one thread at a time.

#include <string>

#include "math/generic_vector.h"
#include "math/vect3d.h"
#include "slib/sxml.h"

namespace vell3::spk {

enum SpeakerType : int {
    Normal = 0,
    Small = 1,
    SubWoofer = 2,
};

// Reads a speaker type case-insensitively: "Normal", "Small", "Sub-Woofer".
// Anything else throws slib::BadDataException "Unknown speaker type '<text>'."
SpeakerType parseSpeakerType(const std::string& text);

// "Normal", "Small" or "Sub-Woofer". Any other value is an internal error
// (slib::IntegrityFailureException).
std::string speakerTypeName(int type);

class Speaker {
public:
    // Empty label, location (0, 0, 0), a normal speaker with role General.
    Speaker();

    // Fills the speaker from a "Speaker" element. On failure the speaker is
    // left partly filled.
    void read(const slib::SXMLNode& node);
    // A new "Speaker" element, owned by the caller. "Role" is written only
    // when the role is not General.
    slib::SXMLNode* write() const;

    // Label, every coordinate, type and role exactly equal.
    bool operator==(const Speaker& other) const;
    bool operator!=(const Speaker& other) const { return !(*this == other); }

    // Throws slib::BadDataException when a bass role is given to a speaker
    // that is not a sub-woofer, or a sub-woofer has no bass role.
    void check() const;

    std::string Label;      // the user's name for the speaker
    hcml::Vect3D Location;  // position in metres: x forward, y left, z up
    int Type;               // SpeakerType
    int Role;               // vell3::ChannelRole
};

// The speakers of a layout, in order, with the properties of the whole set.
// Also stored alone in the format library.
class SpeakerSet : public hcml::GenericVector<Speaker, 0> {
public:
    // No speakers, distances kept, Forward audience, crossover at 85 Hz.
    SpeakerSet();

    // Replaces the speakers and properties from node. The label "SpeakerSet"
    // is checked only when checkLabel is true (a stand-alone set); a set
    // embedded in another element is read without the check. A "Scale"
    // attribute multiplies every coordinate and is not kept.
    void read(const slib::SXMLNode& node, bool checkLabel);
    // A new "SpeakerSet" element, owned by the caller. The crossover is
    // written only when it differs from 85 Hz by more than 0.00001.
    slib::SXMLNode* write() const;

    // Same speakers pairwise, same DiscardDistance and AudienceArrangement,
    // crossovers within 0.00001 of each other (a NaN never is).
    bool operator==(const SpeakerSet& other) const;
    bool operator!=(const SpeakerSet& other) const { return !(*this == other); }

    bool DiscardDistance;           // speakers' distances are to be disregarded
    int AudienceArrangement;        // vell3::Audience
    double BassCrossoverFrequency;  // Hz
};

// A speaker set with the name of the library format that the layout realises.
class SpeakerSetup : public SpeakerSet {
public:
    SpeakerSetup() = default;

    // Fills from a "SpeakerSetup" element.
    void read(const slib::SXMLNode& node);
    // A new "SpeakerSetup" element, owned by the caller.
    slib::SXMLNode* write() const;

    bool operator==(const SpeakerSetup& other) const;
    bool operator!=(const SpeakerSetup& other) const { return !(*this == other); }

    std::string Format;  // the format's name, also the layout's name
};

}  // namespace vell3::spk
