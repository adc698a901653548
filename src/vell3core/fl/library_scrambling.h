#pragma once
// The scrambled forms of library texts. A scrambled library (".afl") and the
// catalogue of a packed library (".pfl") hide their text behind a fixed key;
// this keeps casual editing away from them and guards nothing. The key bytes
// live here and nowhere else: files written with other bytes cannot be read.
//
// Scrambling and unscrambling are the same operation.

#include <array>
#include <cstdint>
#include <string>

namespace vell3::fl {

// Byte i of a scrambled library text is XORed with kLibraryTextKey[i % 5].
inline constexpr std::array<std::uint8_t, 5> kLibraryTextKey = {0x5A, 0xC3, 0x19, 0xA6, 0x3E};

// Every byte of a packed-library catalogue is XORed with this byte. It lies
// above the ASCII range, so a catalogue of plain ASCII text never holds a
// zero byte once scrambled (a zero byte ends the stored catalogue).
inline constexpr std::uint8_t kPakCatalogueKey = 0xB5;

// Scrambles or unscrambles a whole library text in place (the part of an
// ".afl" file after its four-byte prefix).
void scrambleLibraryText(std::string& text) noexcept;

// Scrambles or unscrambles a packed-library catalogue in place.
void scramblePakCatalogue(std::string& text) noexcept;

}  // namespace vell3::fl
