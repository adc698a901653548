// qvsettings: shows or changes the driver's settings that scripts need
// without the layout program:
//
//   qvsettings devices [TEXT]   the output device table (System/Audio/Devices)
//   qvsettings order [N]        the sound field's order (1-5) in the stored
//                               configuration document
//   qvsettings resampler [NAME] the sources' resampler in that document: Off,
//                               Linear, SincLow, SincMedium or SincHigh
//   qvsettings buffer [FRAMES]  the output buffer length in frames in that
//                               document (64-16384)
//
// Without a value each prints what is stored. A device table is checked
// before it is stored: one it cannot read is refused (status 2) with the
// reason and the stored one kept; a stored table that cannot be read is
// printed with the reason on standard error (status 1), since the driver
// opens no device through it. Changing the order keeps the rest of the stored
// configuration; without one it stores the defaults with the quality the
// driver would choose itself, with the order (or resampler, or buffer length)
// replaced. Both go to the user
// root (QUENVARIS_SETTINGS_ROOT moves it, see README.md).

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "platform/dsound/device_table.h"
#include "platform/settings/settings_store.h"
#include "vell3core/config/config_store.h"
#include "vell3core/src/approach.h"

namespace ds = platform::dsound;

namespace {

const char* const kUsage =
    "usage: qvsettings devices [TEXT]   show or store the output device table\n"
    "       qvsettings order [N]        show or store the sound field's order (1-5)\n"
    "       qvsettings resampler [NAME] show or store the resampler (Off, Linear, SincLow,\n"
    "                                   SincMedium, SincHigh)\n"
    "       qvsettings buffer [FRAMES]  show or store the output buffer length in frames\n"
    "                                   (64-16384)\n";

int devices(int argc, char** argv) {
    if (argc == 0) {
        const std::optional<std::string> text =
            platform::settings::findValue(ds::kAudioSettingsKey, ds::kDeviceTableValue);
        if (!text) {
            std::printf("(no device table stored: the default one is used)\n");
            return 0;
        }
        std::printf("%s", text->c_str());
        if (!text->empty() && text->back() != '\n')
            std::printf("\n");
        // The driver cannot play through a table it cannot read; say so
        // where the user looks, not only in the driver's log.
        std::vector<ds::DeviceEntry> entries;
        std::string error;
        if (!ds::parseDeviceTable(*text, entries, error)) {
            std::fprintf(stderr,
                         "qvsettings: the stored device table cannot be read: %s\n"
                         "(no output device opens until it is mended: qvsettings devices TEXT)\n",
                         error.c_str());
            return 1;
        }
        return 0;
    }
    if (qvtools::looksLikeOption(argv[0]))
        return qvtools::refuseOption("qvsettings", argv[0], kUsage);
    std::string text = argv[0];
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    if (argc > 1) {
        return qvtools::refuseUsage("qvsettings",
                                    "devices takes the whole table as one TEXT (quote it)", kUsage);
    }
    std::vector<ds::DeviceEntry> entries;
    std::string error;
    if (!ds::parseDeviceTable(text, entries, error) || entries.empty()) {
        std::fprintf(stderr, "qvsettings: not a device table: %s\n%s",
                     entries.empty() && error.empty() ? "no device" : error.c_str(), kUsage);
        return 2;
    }
    platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue, text);
    std::printf("Device table stored (%zu device%s, primary: %s)\n", entries.size(),
                entries.size() == 1 ? "" : "s", entries[0].description.c_str());
    return 0;
}

int order(int argc, char** argv) {
    vell3::Configuration config = quorl::copyActiveConfiguration();
    if (argc == 0) {
        std::printf("Order: %d\n", config.Engine.Order);
        return 0;
    }
    if (qvtools::looksLikeOption(argv[0]))
        return qvtools::refuseOption("qvsettings", argv[0], kUsage);
    const int n = argc == 1 && std::strlen(argv[0]) == 1 ? argv[0][0] - '0' : 0;
    if (n < 1 || n > 5) {
        std::fprintf(stderr, "qvsettings: the order is 1 to 5\n%s", kUsage);
        return 2;
    }
    config.Engine.setSpatialisationQuality(n);
    if (!quorl::storeConfiguration(config)) {
        std::fprintf(stderr, "qvsettings: the configuration could not be stored\n");
        return 1;
    }
    std::printf("Order %d stored\n", n);
    return 0;
}

int resampler(int argc, char** argv) {
    vell3::Configuration config = quorl::copyActiveConfiguration();
    if (argc == 0) {
        std::printf("Resampler: %s\n",
                    vell3::src::approachToken(vell3::src::Approach(config.Engine.SRC)).c_str());
        return 0;
    }
    if (qvtools::looksLikeOption(argv[0]))
        return qvtools::refuseOption("qvsettings", argv[0], kUsage);
    for (int a = int(vell3::src::Approach::Off); a <= int(vell3::src::Approach::SincHigh); ++a) {
        if (argc == 1 && vell3::src::approachToken(vell3::src::Approach(a)) == argv[0]) {
            config.Engine.SRC = a;
            if (!quorl::storeConfiguration(config)) {
                std::fprintf(stderr, "qvsettings: the configuration could not be stored\n");
                return 1;
            }
            std::printf("Resampler %s stored\n", argv[0]);
            return 0;
        }
    }
    std::fprintf(stderr, "qvsettings: not a resampler\n%s", kUsage);
    return 2;
}

int buffer(int argc, char** argv) {
    vell3::Configuration config = quorl::copyActiveConfiguration();
    if (argc == 0) {
        std::printf("Buffer: %u frames\n", config.Engine.SuggestedBufferLength);
        return 0;
    }
    if (qvtools::looksLikeOption(argv[0]))
        return qvtools::refuseOption("qvsettings", argv[0], kUsage);
    // Digits only, so that "512x" or "-1" is refused rather than read in part.
    const std::string text = argv[0];
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long frames = digits ? std::stoul(text) : 0;
    if (argc != 1 || frames < 64 || frames > 16384) {
        std::fprintf(stderr, "qvsettings: the buffer length is 64 to 16384 frames\n%s", kUsage);
        return 2;
    }
    config.Engine.SuggestedBufferLength = static_cast<unsigned int>(frames);
    if (!quorl::storeConfiguration(config)) {
        std::fprintf(stderr, "qvsettings: the configuration could not be stored\n");
        return 1;
    }
    std::printf("Buffer of %lu frames stored\n", frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        for (int i = 1; i < argc; ++i) {
            if (qvtools::asksForHelp(argv[i]))
                return qvtools::showHelp(kUsage);
        }
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "devices")
            return devices(argc - 2, argv + 2);
        if (command == "order")
            return order(argc - 2, argv + 2);
        if (command == "resampler")
            return resampler(argc - 2, argv + 2);
        if (command == "buffer")
            return buffer(argc - 2, argv + 2);
        if (command.empty())
            return qvtools::refuseUsage("qvsettings", "no command given", kUsage);
        if (qvtools::looksLikeOption(command))
            return qvtools::refuseOption("qvsettings", command, kUsage);
        return qvtools::refuseUsage("qvsettings", "unknown command '" + command + "'", kUsage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvsettings: %s\n", e.what());
        return 1;
    }
}
