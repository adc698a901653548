/*
 * Scans a librarian's formats once and collects the layout names of one family.
 */
#include "vell3core/fl/layout_names.h"

namespace vell3::fl {

void findLayoutNamesByFamily(FormatLibrarian& librarian, std::int32_t family,
                             std::set<std::string>& names) {
    // Cleared before the first librarian call, so a failure there leaves names empty.
    names.clear();
    const std::uint32_t count = librarian.getFormatCount();
    Format format;
    for (std::uint32_t i = 0; i < count; ++i) {
        librarian.getFormat(i, format);
        if (format.IsLayout && static_cast<std::int32_t>(format.FormatFamily) == family)
            names.insert(format.Name);
    }
}

}  // namespace vell3::fl
