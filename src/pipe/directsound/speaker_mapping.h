#pragma once
// How a Windows speaker setting becomes a device's channels.

#include <cstdint>
#include <string>
#include <vector>

#include "slib/standard_format.h"

namespace audiopipe::directsound {

struct SpeakerMapping {
    slib::StandardFormat standardFormat = slib::standardFormatUnknown;
    // Speaker-position mask of the device's wave format (front left = 0x1 ...).
    std::uint32_t channelMask = 0;
    // The device's playback channels, in frame order.
    std::vector<std::string> channelNames;
};

// The low byte of the setting selects the mapping (the stereo geometry in the
// upper bytes is ignored): 1 headphones, 2 mono, 3 quad, 4 stereo,
// 5 surround, 6 5.1, 7 7.1 wide, 8 7.1 surround, 9 5.1 surround take the
// matching standard format and its channel names; anything else (0 direct
// out, 10 and above) gives format Unknown, mask 0x3 and channels Left, Right.
SpeakerMapping mapSpeakerConfig(std::uint32_t speakerConfig);

// The speaker configuration (1-9, no geometry) that mapSpeakerConfig reads
// back as this standard format; 0 for Unknown and values outside 0..9, which
// no configuration expresses.
std::uint32_t speakerConfigForStandardFormat(std::int32_t format) noexcept;

}  // namespace audiopipe::directsound
