#pragma once
// Adding context to a failure on its way out: the same exception class is
// thrown on with a suffix appended to its message.

#include <string>

#include "slib/exceptions.h"

namespace vell3::strans {

// Throws an exception of the same class as `e` whose message is e.what() +
// suffix. The operating-system classes do not append their error text again.
[[noreturn]] void rethrowWithSuffix(const slib::StringException& e, const std::string& suffix);

}  // namespace vell3::strans
