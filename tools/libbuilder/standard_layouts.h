#pragma once
// The speaker sets of the standard channel families that the project's own
// format library decodes to: names, directions and roles of every speaker, in
// the channel order of the family.

#include <string>
#include <vector>

namespace libbuilder {

// Speaker roles by number, as the layouts store them.
enum SpeakerRoleNumber {
    kRoleGeneral = 0,
    kRoleFrontLeft = 2,
    kRoleFrontRight = 3,
    kRoleFrontCentre = 4,
    kRoleBassLfe = 7,
    kRoleBackLeft = 8,
    kRoleBackRight = 9,
    kRoleSideLeft = 11,
    kRoleSideRight = 12,
};

struct SpeakerSpec {
    std::string label;      // speaker label and channel name of the family
    double azimuthDegrees;  // from the front (+x) towards the left (+y)
    bool bass;              // the sub-woofer: no direction, fed by the LFE bus
    int role;               // SpeakerRoleNumber
};

struct LayoutSpec {
    int family;                         // standard format number, 1 to 9
    std::string name;                   // the family's name, e.g. "Quad"
    std::vector<SpeakerSpec> speakers;  // in the family's channel order
};

// The nine standard layouts, families 1 (Mono) to 9 (Surround 7.1 (Wide)).
const std::vector<LayoutSpec>& standardLayouts();

// Azimuths in radians of the speakers that take part in decoding (all but the
// sub-woofer), in channel order.
std::vector<double> mainSpeakerAzimuths(const LayoutSpec& layout);

}  // namespace libbuilder
