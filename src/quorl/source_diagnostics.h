#pragma once
// The one-line description of a source that the render diagnostics write,
// so that log lines read the same in every build. Render thread (it reads a
// render-copy record); allocates only through the stream.

#include <ostream>

#include "quorl/source.h"

namespace quorl {

// Writes the line for `source` (ending in "\n") and returns the stream.
// Floats appear in the stream's current format; integers in decimal except
// the hexadecimal value of an unknown state or type.
std::ostream& writeSourceDiagnostics(const Source& source, std::ostream& out);

}  // namespace quorl
