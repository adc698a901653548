/*
 * Adds context to a failure while keeping its exception class for callers' handlers.
 */
#include "vell3core/fl/error_prefix.h"

#include "slib/exception_rethrow.h"

namespace vell3::fl {

void prefixErrorMessage(const std::string& prefix, const slib::StringException& e) {
    slib::rethrowWithMessage(e, prefix + e.what());
}

}  // namespace vell3::fl
