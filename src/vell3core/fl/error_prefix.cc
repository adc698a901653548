#include "vell3core/fl/error_prefix.h"

#include <cerrno>
#include <cstdint>

#include "platform/win32/last_error.h"

namespace vell3::fl {

void prefixErrorMessage(const std::string& prefix, const slib::StringException& e) {
    const std::string message = prefix + e.what();
    // Most derived classes first, so that the caller can still catch the
    // class that was thrown.
    if (dynamic_cast<const slib::OperatingSystemErrnoException*>(&e) != nullptr) {
        const int saved = errno;
        errno = 0;  // the message already carries the error text
        slib::OperatingSystemErrnoException copy(message);
        errno = saved;
        throw copy;
    }
    if (dynamic_cast<const slib::OperatingSystemGetLastErrorException*>(&e) != nullptr) {
        const std::int32_t saved = platform::win32::getLastError();
        platform::win32::setLastError(0);
        slib::OperatingSystemGetLastErrorException copy(message);
        platform::win32::setLastError(saved);
        throw copy;
    }
    if (dynamic_cast<const slib::OperatingSystemBaseException*>(&e) != nullptr)
        throw slib::OperatingSystemBaseException(message);
    if (dynamic_cast<const slib::IntegrityFailureException*>(&e) != nullptr)
        throw slib::IntegrityFailureException(message.c_str());
    if (dynamic_cast<const slib::BadXMLException*>(&e) != nullptr)
        throw slib::BadXMLException(message);
    if (dynamic_cast<const slib::BadDataException*>(&e) != nullptr)
        throw slib::BadDataException(message);
    if (dynamic_cast<const slib::BadParameterException*>(&e) != nullptr)
        throw slib::BadParameterException(message);
    if (dynamic_cast<const slib::BadStateException*>(&e) != nullptr)
        throw slib::BadStateException(message);
    throw slib::StringException(message);
}

}  // namespace vell3::fl
