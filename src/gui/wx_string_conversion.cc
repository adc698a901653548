#include "gui/wx_string_conversion.h"

#include <wx/strconv.h>

namespace slib {

wxString toWxString(const std::string& bytes) {
    return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}

std::string fromWxString(const wxString& text) {
    // wxConvISO8859_1 refuses a whole string that holds one character it
    // cannot encode; going character by character keeps the rest.
    std::string bytes;
    bytes.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        const wxUint32 code = c.GetValue();
        bytes.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return bytes;
}

}  // namespace slib
