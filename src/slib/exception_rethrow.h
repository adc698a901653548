#pragma once
// Passing a failure on with a different message while keeping its class, so
// that callers further out still catch what was thrown.

#include <string>

#include "slib/exceptions.h"

namespace slib {

// Throws a new exception of the most derived slib class that `e` belongs to,
// with `message` as its whole message. Classes outside the slib family that
// derive from StringException are thrown as their nearest slib base. The
// operating-system classes take `message` as it is: they do not append their
// error text again, and errno and the last error are left unchanged.
[[noreturn]] void rethrowWithMessage(const StringException& e, const std::string& message);

}  // namespace slib
