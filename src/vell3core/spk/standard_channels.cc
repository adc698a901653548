#include "vell3core/spk/standard_channels.h"

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3 {

namespace {

// Indexed by role value.
const char* const kRoleNames[ChannelRole::Count] = {
    "General",     "Inactive", "FrontLeft", "FrontRight", "FrontCentre", "FrontCentreDialogue",
    "BassManaged", "BassLFE",  "BackLeft",  "BackRight",  "BackCentre",  "SideLeft",
    "SideRight",
};

// The source name and line that the role-name integrity failure reports;
// diagnostics and stored logs compare against them.
constexpr const char* kIntegritySource = "..\\src\\vell3core\\standardchannels";
constexpr int kIntegrityLine = 42;

}  // namespace

std::string channelRoleName(int role) {
    // Negative values are refused too: they would index before the table.
    if (role < 0 || role >= ChannelRole::Count)
        throw slib::IntegrityFailureException(kIntegritySource, kIntegrityLine);
    return kRoleNames[role];
}

int parseChannelRoleName(const std::string& text) {
    const std::string lower = slib::toLowerCase(text);
    for (int role = 0; role < ChannelRole::Count; ++role) {
        if (lower == slib::toLowerCase(kRoleNames[role]))
            return role;
    }
    if (lower == "unknown")
        return ChannelRole::General;
    throw slib::BadDataException("Unknown channel name '" + text + "'.");
}

}  // namespace vell3
