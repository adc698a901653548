#pragma once
// Byte strings to and from wxWidgets strings, one character per byte
// (ISO-8859-1): the layout program hands settings-store paths and values to
// wxWidgets this way, so every byte 0-255 survives the round trip.
// The driver never links this unit.

#include <string>

#include <wx/string.h>

namespace slib {

// Each byte becomes the character with the same code.
wxString toWxString(const std::string& bytes);

// Each character becomes the byte with the same code; a character beyond
// ISO-8859-1 (above U+00FF), which no byte can hold, becomes '?'.
std::string fromWxString(const wxString& text);

}  // namespace slib
