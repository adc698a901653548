/*
 * Picks the class of the new exception by a chain of dynamic_casts, the first match deciding. A
 * cast also succeeds for derived classes, so a base tested before its derived class would hide it
 * and callers would lose the more specific type. StringException is the fallback.
 */
#include "slib/exception_rethrow.h"

#include <cerrno>
#include <cstdint>

#include "platform/win32/last_error.h"

namespace slib {

void rethrowWithMessage(const StringException& e, const std::string& message) {
    // Most derived classes first.
    if (dynamic_cast<const OperatingSystemErrnoException*>(&e) != nullptr) {
        // The message already carries the error text; build the new one with
        // errno cleared so that it is not appended twice.
        const int saved = errno;
        errno = 0;
        OperatingSystemErrnoException copy(message);
        // Restored before the throw, so handlers see the errno that was current on entry.
        errno = saved;
        throw copy;
    }
    if (dynamic_cast<const OperatingSystemGetLastErrorException*>(&e) != nullptr) {
        // The same steps for the Win32 last error: zero while the copy is built, then put back
        // before throwing.
        const std::int32_t saved = platform::win32::getLastError();
        platform::win32::setLastError(0);
        OperatingSystemGetLastErrorException copy(message);
        platform::win32::setLastError(saved);
        throw copy;
    }
    if (dynamic_cast<const OperatingSystemBaseException*>(&e) != nullptr)
        throw OperatingSystemBaseException(message);
    if (dynamic_cast<const IntegrityFailureException*>(&e) != nullptr)
        throw IntegrityFailureException(message.c_str());
    if (dynamic_cast<const BadXMLException*>(&e) != nullptr)
        throw BadXMLException(message);
    if (dynamic_cast<const BadDataException*>(&e) != nullptr)
        throw BadDataException(message);
    if (dynamic_cast<const BadParameterException*>(&e) != nullptr)
        throw BadParameterException(message);
    if (dynamic_cast<const BadStateException*>(&e) != nullptr)
        throw BadStateException(message);
    throw StringException(message);
}

}  // namespace slib
