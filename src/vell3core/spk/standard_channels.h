#pragma once
// Channel roles: which standard channel of a multichannel format a speaker
// stands for. A speaker's role is kept as a plain int (its "Role" attribute);
// these are the values and their stored names.

#include <string>

namespace vell3 {

struct ChannelRole {
    enum Enum : int {
        General = 0,  // a general-purpose speaker (also the meaning of an absent "Role")
        Inactive = 1,
        FrontLeft = 2,
        FrontRight = 3,
        FrontCentre = 4,
        FrontCentreDialogue = 5,
        BassManaged = 6,
        BassLFE = 7,
        BackLeft = 8,
        BackRight = 9,
        BackCentre = 10,
        SideLeft = 11,
        SideRight = 12,
    };
    static constexpr int Count = 13;
};

// The stored (mixed-case) name of a role, e.g. "FrontLeft". A value outside
// 0..12 is an internal error: slib::IntegrityFailureException.
std::string channelRoleName(int role);

// The role named by text, compared case-insensitively (A-Z only) against the
// stored names; "unknown" also means General. No trimming: anything else
// throws slib::BadDataException "Unknown channel name '<text>'." quoting the
// text as passed in.
int parseChannelRoleName(const std::string& text);

}  // namespace vell3
