#pragma once
// The device table: which output devices the layer offers, in which order,
// and which back end plays each. It is the value "Devices" of the settings
// key "System/Audio" (what Windows itself would keep); when that value is
// missing the layer offers its default table.
//
// Text form: one device per line, fields "key=value" separated by ';', blanks
// around keys and values ignored; empty lines and lines starting with '#' are
// skipped. The first device is the primary one. Keys:
//   type        alsa | wav | null                       (required)
//   name        the description enumeration reports     (required)
//   pcm         ALSA PCM name (alsa; default "default")
//   path        file the capture writes (wav; required)
//   clock       real | virtual     pace of wav and null devices (default real;
//                                   an ALSA device is always paced by the card)
//   channels    the device's own channel count, 1-32 (used for the default
//               speaker setting; 0 or absent: ALSA asks the card, others 2)
//   rates       MIN-MAX in Hz, 1-1000000 (wav, null; default 100-200000)
//   continuous  0 | 1  any rate within the range (wav, null; default 1)
//   emulated    0 | 1  report an emulated driver (default 0)
//   speakers    fixed   the device accepts a new speaker setting but keeps the
//                       old one (a driver that ignores the change)

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dsound/clock.h"
#include "platform/dsound/types.h"

namespace platform::dsound {

enum class BackendKind { Alsa, Wav, Null };

struct DeviceEntry {
    BackendKind kind = BackendKind::Null;
    std::string description;
    std::string target;  // ALSA PCM name or capture file path
    ClockKind clock = ClockKind::Real;
    std::uint32_t channels = 0;  // 0 = not stated
    std::uint32_t minRate = 100;
    std::uint32_t maxRate = 200000;
    bool continuousRate = true;
    bool emulated = false;
    bool fixedSpeakers = false;
};

// Settings key and value names of the table and of the speaker setting.
inline constexpr const char* kAudioSettingsKey = "System/Audio";
inline constexpr const char* kDeviceTableValue = "Devices";
inline constexpr const char* kSpeakerConfigValue = "SpeakerConfig";

// Parses one line (no '#' comment, not empty). On failure returns false and
// sets error to a message naming the offending field.
bool parseDeviceEntry(const std::string& line, DeviceEntry& entry, std::string& error);

// Parses a whole table. On failure returns false, leaves entries unspecified
// and sets error to "line N: ..." for the first bad line.
bool parseDeviceTable(const std::string& text, std::vector<DeviceEntry>& entries,
                      std::string& error);

// The text line that parseDeviceEntry reads back as the same entry.
std::string formatDeviceEntry(const DeviceEntry& entry);

// The table used when none is stored: the machine's default ALSA output as the
// primary device, then the playback PCMs of the machine's cards that ALSA's
// configuration names (in ALSA's order), then a null device. Reads ALSA's configuration only;
// opens no device.
std::vector<DeviceEntry> defaultDeviceTable();

// The stored table, else the default one. Returns false with a message when
// the stored table cannot be read or parsed.
bool loadDeviceTable(std::vector<DeviceEntry>& entries, std::string& error);

// The identity enumeration reports for a (non-primary) device: a hash of its
// type, target and description, so it stays the same from run to run.
DeviceGuid deviceGuidOf(const DeviceEntry& entry);

// Module name enumeration reports: "alsa", "wavcapture" or "null".
const char* moduleNameOf(BackendKind kind);

}  // namespace platform::dsound
