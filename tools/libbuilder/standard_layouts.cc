/*
 * Builds the fixed table of nine speaker layouts once and hands out references to it. A speaker's
 * position in its list is its channel number, and the decoder matrices use it as their column, so
 * reordering a list reroutes the channels. The azimuth function skips the bass speaker, so its
 * results are numbered by main speaker, not by channel.
 */
#include "libbuilder/standard_layouts.h"

#include <cmath>

namespace libbuilder {

namespace {

// Positive azimuths are to the left, so each left speaker has the positive angle of its pair.
SpeakerSpec sp(const char* label, double az, int role) { return {label, az, false, role}; }
// The angle is only a filler: the bass flag keeps this speaker out of the azimuth list.
SpeakerSpec bass() { return {"Bass (LFE Only)", 0.0, true, kRoleBassLfe}; }

std::vector<LayoutSpec> makeLayouts() {
    std::vector<LayoutSpec> l;
    // A lone speaker straight ahead also takes the dialogue feed.
    l.push_back({1, "Mono", {sp("Output", 0, kRoleFrontCentre)}});
    l.push_back({2, "Stereo", {sp("Left", 30, kRoleFrontLeft), sp("Right", -30, kRoleFrontRight)}});
    // Headphone drivers sit at the ears.
    l.push_back({3,
                 "Headphone Stereo",
                 {sp("Left", 90, kRoleFrontLeft), sp("Right", -90, kRoleFrontRight)}});
    // Has the same angles and roles as Stereo; only the family number and the name set it apart.
    l.push_back({4,
                 "Surround Stereo",
                 {sp("Left", 30, kRoleFrontLeft), sp("Right", -30, kRoleFrontRight)}});
    l.push_back({5,
                 "Quad",
                 {sp("Front Left", 45, kRoleFrontLeft), sp("Front Right", -45, kRoleFrontRight),
                  sp("Back Left", 135, kRoleBackLeft), sp("Back Right", -135, kRoleBackRight)}});
    // Consumer 5.1 with the surround pair behind the listener.
    l.push_back({6,
                 "Surround 5.1",
                 {sp("Front Left", 30, kRoleFrontLeft), sp("Front Right", -30, kRoleFrontRight),
                  sp("Front Centre", 0, kRoleFrontCentre), bass(),
                  sp("Back Left", 135, kRoleBackLeft), sp("Back Right", -135, kRoleBackRight)}});
    // ITU-R BS.775: surrounds at +-110 degrees.
    l.push_back({7,
                 "Surround 5.1 (ITU)",
                 {sp("Front Left", 30, kRoleFrontLeft), sp("Front Right", -30, kRoleFrontRight),
                  sp("Front Centre", 0, kRoleFrontCentre), bass(),
                  sp("Side Left", 110, kRoleSideLeft), sp("Side Right", -110, kRoleSideRight)}});
    // The back pair comes before the side pair, on channels 4 to 7, so the list is not sorted by
    // angle.
    l.push_back({8,
                 "Surround 7.1",
                 {sp("Front Left", 30, kRoleFrontLeft), sp("Front Right", -30, kRoleFrontRight),
                  sp("Front Centre", 0, kRoleFrontCentre), bass(),
                  sp("Back Left", 150, kRoleBackLeft), sp("Back Right", -150, kRoleBackRight),
                  sp("Side Left", 90, kRoleSideLeft), sp("Side Right", -90, kRoleSideRight)}});
    // Wide 7.1: a wider front pair with the extra pair between it and the centre.
    l.push_back(
        {9,
         "Surround 7.1 (Wide)",
         {sp("Front Left", 45, kRoleFrontLeft), sp("Front Right", -45, kRoleFrontRight),
          sp("Front Centre", 0, kRoleFrontCentre), bass(), sp("Back Left", 135, kRoleBackLeft),
          sp("Back Right", -135, kRoleBackRight), sp("Front Left of Centre", 22.5, kRoleGeneral),
          sp("Front Right of Centre", -22.5, kRoleGeneral)}});
    return l;
}

}  // namespace

const std::vector<LayoutSpec>& standardLayouts() {
    // Built on the first call, with initialisation that is thread-safe in C++, and kept until the
    // program ends, so callers may hold on to the reference.
    static const std::vector<LayoutSpec> layouts = makeLayouts();
    return layouts;
}

std::vector<double> mainSpeakerAzimuths(const LayoutSpec& layout) {
    std::vector<double> az;
    // Surround 5.1 has six speakers but yields five angles: the back left one is entry 3 here and
    // channel 4 in the layout.
    for (const SpeakerSpec& s : layout.speakers)
        if (!s.bass)
            az.push_back(s.azimuthDegrees * M_PI / 180.0);
    return az;
}

}  // namespace libbuilder
