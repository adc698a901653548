/*
 * Translates between arrangement numbers and their stored names through one table, so that writing
 * and parsing share the same spelling; input that matches no entry ends in an exception, not a
 * fallback value.
 */
#include "vell3core/spk/audience_arrangement.h"

#include "slib/exceptions.h"

namespace vell3 {

namespace {

// Indexed by the Audience value, so the entries must keep the enum's order: 3 gives
// "Forward/Upright".
const char* const kArrangementNames[Audience::Count] = {
    "Free",
    "Upright",
    "Forward",
    "Forward/Upright",
};

// The source name and line that the name lookup's integrity failure reports.
constexpr const char* kIntegritySource = "..\\src\\vell3core\\audiencearrangement";
constexpr int kIntegrityLine = 22;

}  // namespace

std::string audienceArrangementName(int arrangement) {
    if (arrangement < 0 || arrangement >= Audience::Count)
        throw slib::IntegrityFailureException(kIntegritySource, kIntegrityLine);
    return kArrangementNames[arrangement];
}

int parseAudienceArrangementName(const std::string& text) {
    for (int arrangement = 0; arrangement < Audience::Count; ++arrangement) {
        if (text == kArrangementNames[arrangement])
            return arrangement;
    }
    throw slib::BadDataException("Unknown audience arrangement '" + text + "'.");
}

}  // namespace vell3
