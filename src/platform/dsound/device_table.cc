/*
 * Turns the stored text of the device table into entries and back, and supplies a table from
 * ALSA's hints when none is stored. Loading reads the setting, splits it into lines and hands each
 * device line to the field parser; an error message gains context at each level on its way out.
 * The order of the entries is kept throughout, because the first is the primary device. A device's
 * identity is computed from its entry alone, so nothing extra has to be stored for it.
 */
#include "platform/dsound/device_table.h"

#include <optional>

#include "platform/dsound/alsa_support.h"
#include "platform/settings/settings_store.h"

namespace platform::dsound {

namespace {

// Carriage returns are stripped too, so a table with CRLF line ends parses the same. Text of
// blanks alone gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Decimal number in [lo, hi], whole text.
bool parseNumber(const std::string& text, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out) {
    // Ten digits are enough for any 32-bit value, and at most 9999999999 accumulates, which 64
    // bits hold without overflow. The range check therefore sees the true number. On failure out
    // is left alone.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v < lo || v > hi)
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Accepts exactly "0" and "1"; words such as "true" are rejected and out keeps its value.
bool parseFlag(const std::string& text, bool& out) {
    if (text == "0")
        out = false;
    else if (text == "1")
        out = true;
    else
        return false;
    return true;
}

}  // namespace

// These names also go into the hash of deviceGuidOf, so changing one changes the identity of the
// devices of that kind. The capture back end is "wavcapture" here but "wav" in the table text.
const char* moduleNameOf(BackendKind kind) {
    switch (kind) {
    case BackendKind::Alsa:
        return "alsa";
    case BackendKind::Wav:
        return "wavcapture";
    case BackendKind::Null:
        return "null";
    }
    // Reached only by a value outside the enumeration.
    return "null";
}

// Starts from a default entry, so keys left out keep their defaults. Fields may come in any order,
// and the last of a repeated key wins. Checks that depend on several fields wait until the whole
// line is read. After a failure the entry may be partly filled.
bool parseDeviceEntry(const std::string& line, DeviceEntry& entry, std::string& error) {
    entry = DeviceEntry{};
    bool haveType = false, haveName = false, haveTarget = false;
    std::size_t pos = 0;
    // pos moves to one past the separator, or past the line's end after the last field. Equality
    // is still allowed for a line that ends in ';': it gives one empty field, which is skipped.
    while (pos <= line.size()) {
        std::size_t end = line.find(';', pos);
        if (end == std::string::npos)
            end = line.size();
        std::string field = trim(line.substr(pos, end - pos));
        pos = end + 1;
        if (field.empty())
            continue;
        // Only the first '=' separates key and value, since ALSA names contain the character
        // themselves: "pcm=front:CARD=PCH,DEV=0" gives the value "front:CARD=PCH,DEV=0".
        std::size_t eq = field.find('=');
        if (eq == std::string::npos) {
            error = "field '" + field + "' is not key=value";
            return false;
        }
        std::string key = trim(field.substr(0, eq));
        std::string value = trim(field.substr(eq + 1));
        bool ok = true;
        if (key == "type") {
            if (value == "alsa")
                entry.kind = BackendKind::Alsa;
            else if (value == "wav")
                entry.kind = BackendKind::Wav;
            else if (value == "null")
                entry.kind = BackendKind::Null;
            else
                ok = false;
            haveType = ok;
        } else if (key == "name") {
            ok = !value.empty();
            entry.description = value;
            haveName = ok;
        } else if (key == "pcm" || key == "path") {
            // Both keys fill the same field, and the type is not consulted because it may come
            // later in the line.
            ok = !value.empty();
            entry.target = value;
            haveTarget = ok;
        } else if (key == "clock") {
            if (value == "real")
                entry.clock = ClockKind::Real;
            else if (value == "virtual")
                entry.clock = ClockKind::Virtual;
            else
                ok = false;
        } else if (key == "channels") {
            // 0 is accepted and means the same as leaving the key out.
            ok = parseNumber(value, 0, 32, entry.channels);
        } else if (key == "rates") {
            // Blanks around either number are allowed, and equal ends describe a device with a
            // single rate: "48000 - 48000" is valid, "48000-44100" is not.
            std::size_t dash = value.find('-');
            ok = dash != std::string::npos &&
                 parseNumber(trim(value.substr(0, dash)), 1, 1000000, entry.minRate) &&
                 parseNumber(trim(value.substr(dash + 1)), 1, 1000000, entry.maxRate) &&
                 entry.minRate <= entry.maxRate;
        } else if (key == "continuous") {
            ok = parseFlag(value, entry.continuousRate);
        } else if (key == "emulated") {
            ok = parseFlag(value, entry.emulated);
        } else if (key == "speakers") {
            ok = value == "fixed";
            entry.fixedSpeakers = ok;
        } else {
            error = "unknown key '" + key + "'";
            return false;
        }
        // The branches above only clear ok, so the message for a bad value is built in one place.
        if (!ok) {
            error = "bad value '" + value + "' for '" + key + "'";
            return false;
        }
    }
    if (!haveType) {
        error = "missing 'type'";
        return false;
    }
    if (!haveName) {
        error = "missing 'name'";
        return false;
    }
    // An ALSA device can fall back to the default PCM, but there is no sensible default for a
    // capture file, so a wav device without a path is refused.
    if (entry.kind == BackendKind::Alsa && !haveTarget)
        entry.target = "default";
    if (entry.kind == BackendKind::Wav && !haveTarget) {
        error = "a wav device needs 'path'";
        return false;
    }
    return true;
}

// Stops at the first bad line, with the entries before it already in the list. Text with no device
// lines succeeds and gives an empty table.
bool parseDeviceTable(const std::string& text, std::vector<DeviceEntry>& entries,
                      std::string& error) {
    entries.clear();
    std::size_t pos = 0;
    int lineNumber = 0;
    // Strictly less, so a newline at the end of the text does not count as a further empty line.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in the stored text.
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        DeviceEntry entry;
        std::string why;
        if (!parseDeviceEntry(line, entry, why)) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// Type and name are always written, other fields only where they apply or differ from the defaults
// the parser starts from. The plain null device becomes "type=null; name=Null Output (silent)".
std::string formatDeviceEntry(const DeviceEntry& e) {
    std::string s = std::string("type=") + (e.kind == BackendKind::Alsa  ? "alsa"
                                            : e.kind == BackendKind::Wav ? "wav"
                                                                         : "null");
    s += "; name=" + e.description;
    if (e.kind == BackendKind::Alsa)
        s += "; pcm=" + e.target;
    if (e.kind == BackendKind::Wav)
        s += "; path=" + e.target;
    if (e.clock == ClockKind::Virtual)
        s += "; clock=virtual";
    if (e.channels != 0)
        s += "; channels=" + std::to_string(e.channels);
    // These two numbers repeat the defaults of DeviceEntry and must change with them; otherwise a
    // range equal to the old default would be dropped and read back as the new one.
    if (e.minRate != 100 || e.maxRate != 200000)
        s += "; rates=" + std::to_string(e.minRate) + "-" + std::to_string(e.maxRate);
    if (!e.continuousRate)
        s += "; continuous=0";
    if (e.emulated)
        s += "; emulated=1";
    if (e.fixedSpeakers)
        s += "; speakers=fixed";
    return s;
}

std::vector<DeviceEntry> defaultDeviceTable() {
    std::vector<DeviceEntry> table;
    // Added first because position decides which device is primary.
    DeviceEntry primary;
    primary.kind = BackendKind::Alsa;
    primary.description = "Default ALSA Output (default)";
    primary.target = "default";
    table.push_back(primary);
    for (const AlsaPcmHint& hint : listAlsaPlaybackPcms()) {
        DeviceEntry e;
        e.kind = BackendKind::Alsa;
        e.target = hint.name;
        e.description = hint.description;
        table.push_back(e);
    }
    // Does not depend on ALSA's hints, so the table offers a silent device even when no card is
    // listed.
    DeviceEntry null;
    null.kind = BackendKind::Null;
    null.description = "Null Output (silent)";
    table.push_back(null);
    return table;
}

// A missing value gives the default table, while a stored one is used as it is: an empty stored
// text gives an empty table, not the default.
bool loadDeviceTable(std::vector<DeviceEntry>& entries, std::string& error) {
    std::optional<std::string> text;
    // Settings failures arrive as exceptions and are turned into the message and false result used
    // for parse errors.
    try {
        text = settings::findValue(kAudioSettingsKey, kDeviceTableValue);
    } catch (const std::exception& e) {
        error = std::string("cannot read the device table: ") + e.what();
        return false;
    }
    if (!text) {
        entries = defaultDeviceTable();
        return true;
    }
    std::string why;
    if (!parseDeviceTable(*text, entries, why)) {
        error = "bad device table in the settings (" + std::string(kAudioSettingsKey) + "/" +
                kDeviceTableValue + "), " + why;
        return false;
    }
    return true;
}

// The zero characters keep the parts apart, so target "ab" with description "c" differs from "a"
// with "bc". Clock, channels and rates are not included: editing them keeps the identity, and
// entries that differ only there share one.
DeviceGuid deviceGuidOf(const DeviceEntry& entry) {
    // Two 64-bit FNV-1a hashes with different offsets over the identifying
    // text; only stability and spread matter here.
    std::string key =
        std::string(moduleNameOf(entry.kind)) + '\0' + entry.target + '\0' + entry.description;
    std::uint64_t h1 = 0xcbf29ce484222325ULL, h2 = 0x84222325cbf29ce4ULL;
    for (unsigned char c : key) {
        h1 = (h1 ^ c) * 0x100000001b3ULL;
        h2 = (h2 ^ c) * 0x100000001b3ULL;
    }
    DeviceGuid g;
    // Bytes are taken by shifting, lowest first, so the result does not depend on the machine's
    // byte order.
    for (int i = 0; i < 8; ++i) {
        g.bytes[i] = static_cast<std::uint8_t>(h1 >> (8 * i));
        g.bytes[8 + i] = static_cast<std::uint8_t>(h2 >> (8 * i));
    }
    return g;
}

}  // namespace platform::dsound
