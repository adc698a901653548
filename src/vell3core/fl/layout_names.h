#pragma once
// The names of a library's speaker layouts that fit one standard format: the
// layout program lists them when the operating system refuses a speaker
// setting.

#include <cstdint>
#include <set>
#include <string>

#include "vell3core/fl/format_librarian.h"

namespace vell3::fl {

// Replaces names with the Name of every format of the librarian that is a
// layout (IsLayout) and whose FormatFamily equals family; the set orders them
// byte-wise and holds each once. Reads only getFormatCount and getFormat; a
// librarian failure passes through and leaves the names found so far.
void findLayoutNamesByFamily(FormatLibrarian& librarian, std::int32_t family,
                             std::set<std::string>& names);

}  // namespace vell3::fl
