/*
 * Backs the table look-ups with a bounds check and a linear search whose signed 64-bit result
 * leaves room for -1 beside every unsigned 32-bit position.
 */
#include "vell3core/fl/table_format_librarian.h"

#include "slib/conversions.h"

namespace vell3::fl {

void checkTableIndex(std::uint32_t index, std::uint32_t count, const char* table) {
    // An empty table refuses even index 0.
    if (index >= count) {
        throw slib::BadParameterException(
            std::string("A ") + table + " index (" + slib::toString<unsigned int>(index) +
            ") is out of range (" + slib::toString<unsigned int>(count) + " in the library).");
    }
}

std::int64_t searchKELDAFormat(const FormatVector& formats, std::uint32_t id) {
    for (std::uint32_t i = 0; i < formats.getLength(); ++i) {
        if (formats[i].KELDAFormat == id) {
            return i;
        }
    }
    return -1;
}

}  // namespace vell3::fl
