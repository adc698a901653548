#pragma once
// The standard channel formats: the fixed loudspeaker arrangements that the
// operating system's speaker setting can express, from mono to 7.1. Documents
// store a format by its name, never by its number.

#include <cstdint>
#include <string>
#include <vector>

namespace slib {

enum StandardFormat : std::int32_t {
    standardFormatUnknown = 0,          // "Unknown"
    standardFormatMono = 1,             // "Mono"
    standardFormatStereo = 2,           // "Stereo"
    standardFormatHeadphoneStereo = 3,  // "Headphone Stereo"
    standardFormatSurroundStereo = 4,   // "Surround Stereo"
    standardFormatQuad = 5,             // "Quad"
    standardFormatSurround51 = 6,       // "Surround 5.1"
    standardFormatSurround51ITU = 7,    // "Surround 5.1 (ITU)"
    standardFormatSurround71 = 8,       // "Surround 7.1"
    standardFormatSurround71Wide = 9,   // "Surround 7.1 (Wide)"
};

// Number of standard formats (values 0 to standardFormatCount - 1).
inline constexpr std::int32_t standardFormatCount = 10;

// The stored and displayed name of a format. A value outside 0..9 throws
// IntegrityFailureException.
std::string standardFormatName(StandardFormat format);

// The name the layout program shows the user ("Headphones", "5.1 Surround
// (ITU)" ...), which differs from the stored name. The value is taken as
// unsigned: anything outside 0..9 throws IntegrityFailureException.
std::string standardFormatDisplayName(std::int32_t format);

// The format with exactly this name (case-sensitive, whole text). Anything
// else throws BadDataException "Unknown standard format '<text>'.".
StandardFormat parseStandardFormat(const std::string& text);

// Empties names, then appends the channel names of the format in the order of
// the device's output channels. Unknown (0) and values outside 0..9 throw
// BadDataException "Channel names are unavailable for this standard format."
// with names left empty.
void standardFormatChannelNames(std::vector<std::string>& names, StandardFormat format);

}  // namespace slib
