#pragma once
// The speaker setting (low byte the configuration kSpeaker..., upper bytes the
// stereo geometry), kept as the value "SpeakerConfig" of the settings key
// "System/Audio" in decimal text, so the driver and the layout program read
// and change the same one.

#include <cstdint>
#include <string>

namespace platform::dsound {

// The setting that fits a device with the given number of channels: 1 mono,
// 2-3 stereo, 4-5 quad, 6-7 5.1 (back surrounds, ALSA's 5.1 order), 8 7.1
// (side and back), anything else stereo (a device that takes any count is a
// converting plugin, normally in front of a stereo card).
std::uint32_t speakerSettingForChannels(std::uint32_t channels) noexcept;

// Reads the stored setting. True with value set when one is stored and valid
// (decimal or 0x-hex text of a 32-bit number whose low byte is 0-9); false
// when none is stored (error empty) or it is unreadable or invalid (error
// says why).
bool readStoredSpeakerSetting(std::uint32_t& value, std::string& error);

// Stores the setting. False with error set when it cannot be written.
bool storeSpeakerSetting(std::uint32_t value, std::string& error);

// Parses the stored text form; false for anything but a valid setting.
bool parseSpeakerSetting(const std::string& text, std::uint32_t& value) noexcept;

// "stereo", "5.1 (back)" ... for the low byte; "unknown" above 9.
const char* speakerConfigName(std::uint32_t setting) noexcept;

}  // namespace platform::dsound
