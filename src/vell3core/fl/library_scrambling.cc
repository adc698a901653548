/*
 * XORs text in place with fixed keys, so a second pass over the same text restores it.
 */
#include "vell3core/fl/library_scrambling.h"

namespace vell3::fl {

void scrambleLibraryText(std::string& text) noexcept {
    // The key restarts every five bytes: byte 7 uses key byte 2.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(static_cast<std::uint8_t>(text[i]) ^
                                    kLibraryTextKey[i % kLibraryTextKey.size()]);
}

void scramblePakCatalogue(std::string& text) noexcept {
    for (char& c : text)
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kPakCatalogueKey);
}

}  // namespace vell3::fl
