/*
 * Turns a format's number into its stored name, display name or channel names, and a stored name
 * back into its number. standardFormatName and parseStandardFormat share one table, so a name
 * written by the first is read back by the second; display names sit in a table the parser does
 * not consult. Both tables are indexed directly by the number, after a range check. Nothing is
 * kept between calls.
 */
#include "slib/standard_format.h"

#include <initializer_list>

#include "slib/exceptions.h"

namespace slib {

namespace {

// The position is the enum value: index 5 holds "Quad" for standardFormatQuad. Documents store
// these texts, so after a change to one, documents holding the old text no longer parse.
const char* const kNames[standardFormatCount] = {
    "Unknown",         "Mono",
    "Stereo",          "Headphone Stereo",
    "Surround Stereo", "Quad",
    "Surround 5.1",    "Surround 5.1 (ITU)",
    "Surround 7.1",    "Surround 7.1 (Wide)",
};

const char* const kDisplayNames[standardFormatCount] = {
    "Unknown",
    "Mono",
    "Stereo",
    "Headphones",
    "Surround (Stereo)",
    "Quadraphonic",
    "5.1 Surround",
    "5.1 Surround (ITU)",
    "7.1 Surround",
    "7.1 Surround (Wide)",
};

bool isValid(StandardFormat format) {
    // The enum has a fixed 32-bit base, so a cast can bring in any integer; both ends need the
    // check.
    return static_cast<std::int32_t>(format) >= 0 &&
           static_cast<std::int32_t>(format) < standardFormatCount;
}

}  // namespace

std::string standardFormatName(StandardFormat format) {
    // The source name and line in this message are fixed: logs and support
    // tools recognise the failure by them.
    if (!isValid(format))
        throw IntegrityFailureException("..\\src\\slib\\standardformats", 48);
    return kNames[format];
}

std::string standardFormatDisplayName(std::int32_t format) {
    // -1 becomes 4294967295 here, so the single comparison below rejects negative values too.
    const auto value = static_cast<std::uint32_t>(format);
    if (value >= static_cast<std::uint32_t>(standardFormatCount))
        throw IntegrityFailureException("..\\src\\slib\\standardformats", 78);
    return kDisplayNames[value];
}

StandardFormat parseStandardFormat(const std::string& text) {
    for (std::int32_t value = 0; value < standardFormatCount; ++value) {
        // "Headphone Stereo" matches at 3; the display name "Headphones" matches nothing and ends
        // in the throw.
        if (text == kNames[value])
            return static_cast<StandardFormat>(value);
    }
    throw BadDataException("Unknown standard format '" + text + "'.");
}

void standardFormatChannelNames(std::vector<std::string>& names, StandardFormat format) {
    // Clearing before the switch is what leaves the list empty when the default case throws.
    names.clear();
    const auto set = [&](std::initializer_list<const char*> list) {
        names.assign(list.begin(), list.end());
    };
    switch (static_cast<std::int32_t>(format)) {
    case standardFormatMono:
        set({"Output"});
        return;
    case standardFormatStereo:
    case standardFormatHeadphoneStereo:
    case standardFormatSurroundStereo:
        set({"Left", "Right"});
        return;
    case standardFormatQuad:
        set({"Front Left", "Front Right", "Back Left", "Back Right"});
        return;
    case standardFormatSurround51:
        set({"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left",
             "Back Right"});
        return;
    // Same order as plain 5.1, but the last pair is at the side instead of the back.
    case standardFormatSurround51ITU:
        set({"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Side Left",
             "Side Right"});
        return;
    case standardFormatSurround71:
        set({"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left",
             "Back Right", "Side Left", "Side Right"});
        return;
    case standardFormatSurround71Wide:
        set({"Front Left", "Front Right", "Front Centre", "Bass (LFE Only)", "Back Left",
             "Back Right", "Front Left of Centre", "Front Right of Centre"});
        return;
    default:
        throw BadDataException("Channel names are unavailable for this standard format.");
    }
}

}  // namespace slib
