/*
 * Joins message and suffix, and leaves throwing the matching class to slib::rethrowWithMessage.
 */
#include "vell3core/strans/exception_context.h"

#include "slib/exception_rethrow.h"

namespace vell3::strans {

void rethrowWithSuffix(const slib::StringException& e, const std::string& suffix) {
    slib::rethrowWithMessage(e, std::string(e.what()) + suffix);
}

}  // namespace vell3::strans
