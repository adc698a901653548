#pragma once
// Audience arrangements: how the listeners of a speaker set are assumed to
// sit and face. A speaker set keeps its arrangement as a plain int (its
// "AudienceArrangement" attribute); these are the values and stored names.

#include <string>

namespace vell3 {

struct Audience {
    enum Enum : int {
        Free = 0,
        Upright = 1,
        Forward = 2,  // the default of a speaker set
        ForwardUpright = 3,
    };
    static constexpr int Count = 4;
};

// The stored name: "Free", "Upright", "Forward" or "Forward/Upright". A value
// outside 0..3 is an internal error: slib::IntegrityFailureException.
std::string audienceArrangementName(int arrangement);

// The arrangement whose stored name equals text exactly (case-sensitive);
// anything else throws slib::BadDataException
// "Unknown audience arrangement '<text>'.".
int parseAudienceArrangementName(const std::string& text);

}  // namespace vell3
