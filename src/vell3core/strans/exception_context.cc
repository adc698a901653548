#include "vell3core/strans/exception_context.h"

#include <cerrno>

#include "platform/win32/last_error.h"

namespace vell3::strans {

void rethrowWithSuffix(const slib::StringException& e, const std::string& suffix) {
    const std::string message = std::string(e.what()) + suffix;
    // Most derived classes first.
    if (dynamic_cast<const slib::OperatingSystemErrnoException*>(&e) != nullptr) {
        // The message already carries the error text; build the new one with
        // errno cleared so that it is not appended twice.
        const int saved = errno;
        errno = 0;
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
    if (dynamic_cast<const slib::OperatingSystemBaseException*>(&e) != nullptr) {
        throw slib::OperatingSystemBaseException(message);
    }
    if (dynamic_cast<const slib::IntegrityFailureException*>(&e) != nullptr) {
        throw slib::IntegrityFailureException(message.c_str());
    }
    if (dynamic_cast<const slib::BadXMLException*>(&e) != nullptr) {
        throw slib::BadXMLException(message);
    }
    if (dynamic_cast<const slib::BadDataException*>(&e) != nullptr) {
        throw slib::BadDataException(message);
    }
    if (dynamic_cast<const slib::BadParameterException*>(&e) != nullptr) {
        throw slib::BadParameterException(message);
    }
    if (dynamic_cast<const slib::BadStateException*>(&e) != nullptr) {
        throw slib::BadStateException(message);
    }
    throw slib::StringException(message);
}

}  // namespace vell3::strans
