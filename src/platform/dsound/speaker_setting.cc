/*
 * Turns a speaker setting into stored text and back, and picks a setting from a channel count. A
 * read fetches the text from the settings store and passes it through parseSpeakerSetting(), so a
 * value with an unknown configuration byte never reaches the caller, while a write puts out plain
 * decimal. Exceptions from the store that derive from std::exception become a false result with a
 * message. No state is kept between calls.
 */
#include "platform/dsound/speaker_setting.h"

#include <optional>

#include "platform/dsound/device_table.h"
#include "platform/dsound/types.h"
#include "platform/settings/settings_store.h"

namespace platform::dsound {

std::uint32_t speakerSettingForChannels(std::uint32_t channels) noexcept {
    switch (channels) {
    case 1:
        return kSpeakerMono;
    case 2:
    case 3:
        return kSpeakerStereo;
    case 4:
    case 5:
        return kSpeakerQuad;
    case 6:
    case 7:
        return kSpeakerFivePointOne;
    case 8:
        return kSpeakerSevenPointOneSurround;
    default:
        return kSpeakerStereo;
    }
}

bool parseSpeakerSetting(const std::string& raw, std::uint32_t& value) noexcept {
    std::string text = raw;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::size_t i = 0;
    unsigned base = 10;
    // A bare "0x" is too short for this branch, so it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size())
        return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return false;
        v = v * base + d;
        // Checked after each digit, so v fits in 32 bits before the next multiplication and the
        // 64-bit product cannot wrap, however long the text is.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // Only the low byte is judged: 0x140004 passes as stereo (4) and keeps its upper bytes, while
    // 10 is refused.
    if (speakerConfigOf(static_cast<std::uint32_t>(v)) > kSpeakerFivePointOneSurround)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool readStoredSpeakerSetting(std::uint32_t& value, std::string& error) {
    error.clear();
    std::optional<std::string> text;
    try {
        text = settings::findValue(kAudioSettingsKey, kSpeakerConfigValue);
    } catch (const std::exception& e) {
        error = std::string("cannot read the speaker setting: ") + e.what();
        return false;
    }
    if (!text)
        return false;
    if (!parseSpeakerSetting(*text, value)) {
        // At most 40 characters of the stored text are quoted, which bounds the message.
        error = "the stored speaker setting '" + text->substr(0, 40) + "' (" + kAudioSettingsKey +
                "/" + kSpeakerConfigValue + ") is not a valid setting";
        return false;
    }
    return true;
}

bool storeSpeakerSetting(std::uint32_t value, std::string& error) {
    try {
        settings::writeValue(kAudioSettingsKey, kSpeakerConfigValue, std::to_string(value));
    } catch (const std::exception& e) {
        error = std::string("cannot store the speaker setting: ") + e.what();
        return false;
    }
    return true;
}

const char* speakerConfigName(std::uint32_t setting) noexcept {
    // Indexed by the low byte, so the order must follow the configuration numbers 0 to 9 in
    // types.h.
    static const char* const names[] = {"direct out",     "headphones", "mono",       "quad",
                                        "stereo",         "surround",   "5.1 (back)", "7.1 (wide)",
                                        "7.1 (surround)", "5.1 (side)"};
    std::uint32_t c = speakerConfigOf(setting);
    return c < 10 ? names[c] : "unknown";
}

}  // namespace platform::dsound
