#pragma once
// Putting context in front of a failure's message on its way out.

#include <string>

#include "slib/exceptions.h"

namespace vell3::fl {

// Throws an exception of the same class as e whose message is prefix +
// e.what(). The operating-system classes do not append their error text
// again.
[[noreturn]] void prefixErrorMessage(const std::string& prefix, const slib::StringException& e);

}  // namespace vell3::fl
