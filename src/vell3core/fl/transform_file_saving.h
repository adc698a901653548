#pragma once
// Writing a transform file so that a failure never destroys the one it
// replaces.

#include <string>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::fl {

// Validates the transform, writes it in the form `kind` to a temporary file
// beside path and renames that over path once it is complete, so that a full
// disk leaves the previous file as it was. Failures carry the messages of the
// transform writers and of slib::writeWholeFile with
// " [While processing '<path>'.]" appended.
void saveTransformFileSafely(const std::string& path,
                             const strans::TimeDomainTransform<double, 1>& transform, int kind);

}  // namespace vell3::fl
