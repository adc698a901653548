#pragma once
// Packing a format library into a ".pfl" file: the catalogue (formats,
// methods, conversions with the offsets of their transforms) and every
// transform that holds data, read through the librarian interface.

#include <string>

#include "vell3core/fl/format_librarian.h"

namespace vell3::fl {

// Writes source as a packed library at path (replaced through a temporary
// file). Every rate whose status is Possible and not NeedsGeneration is
// loaded in double precision and stored in the form `kind` (Binary64 to
// Packed24, strans::TransformFileKind) with its status; rates still awaiting
// generation are left out. Failures of the source, of the transform writers
// and of the file (slib exceptions) pass through; nothing is written then.
void writePakLibrary(FormatLibrarian& source, const std::string& path, int kind);

}  // namespace vell3::fl
