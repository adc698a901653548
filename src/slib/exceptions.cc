/*
 * Builds the messages of the exception family. The classes with a text pass it down to
 * StringException, whose copy what() returns; the two operating-system classes first run it
 * through withErrno or withLastError, which add the error code pending at that moment. The code
 * must therefore still be intact when the exception is constructed. OutOfMemoryException stands
 * apart and keeps only a pointer.
 */
#include "slib/exceptions.h"

#include <cerrno>
#include <cstring>

#include "platform/win32/last_error.h"

namespace slib {

namespace {

// A null file gives an empty name between the quotes, because a std::string cannot be built from a
// null pointer.
std::string unreachableMessage(const char* file, std::int32_t line) {
    return "There was an assertion failure on line " + std::to_string(line) + " of file '" +
           std::string(file ? file : "") + "'. The assertion was: Line should never be reached.";
}

std::string withErrno(const std::string& message) {
    // Read before any other call, since library calls made while building the text may overwrite
    // errno.
    const int code = errno;
    if (code == 0)
        return message;
    // strerror_r (GNU form) keeps this safe on any thread.
    char buf[256];
    // The GNU form may return a pointer to a fixed text and leave buf unused, so only the returned
    // pointer is read.
    const char* text = strerror_r(code, buf, sizeof buf);
    std::string result = message + " [" + text + "]";
    // The concatenation may allocate and so change errno; a catcher still finds the value it had
    // on entry.
    errno = code;
    return result;
}

// Adds the number only, without a system text: code 5 turns "Open failed." into "Open failed.
// [Error 5]".
std::string withLastError(const std::string& message) {
    const std::int32_t code = platform::win32::getLastError();
    if (code == 0)
        return message;
    return message + " [Error " + std::to_string(code) + "]";
}

}  // namespace

Exception::~Exception() = default;

StringException::StringException(const char* message) : message_(message ? message : "") {}
StringException::StringException(const std::string& message) : message_(message) {}
StringException::~StringException() = default;
const char* StringException::what() const noexcept { return message_.c_str(); }

BadDataException::~BadDataException() = default;
BadXMLException::~BadXMLException() = default;
BadParameterException::~BadParameterException() = default;
BadStateException::~BadStateException() = default;

IntegrityFailureException::IntegrityFailureException(const char* message)
    : StringException(message) {}
IntegrityFailureException::IntegrityFailureException(const char* file, std::int32_t line)
    : StringException(unreachableMessage(file, line)) {}
IntegrityFailureException::~IntegrityFailureException() = default;

OperatingSystemBaseException::~OperatingSystemBaseException() = default;

OperatingSystemErrnoException::OperatingSystemErrnoException(const std::string& message)
    : OperatingSystemBaseException(withErrno(message)) {}
OperatingSystemErrnoException::~OperatingSystemErrnoException() = default;

OperatingSystemGetLastErrorException::OperatingSystemGetLastErrorException(
    const std::string& message)
    : OperatingSystemBaseException(withLastError(message)) {}
OperatingSystemGetLastErrorException::~OperatingSystemGetLastErrorException() = default;

ParseException::~ParseException() = default;

OutOfMemoryException::~OutOfMemoryException() = default;
// Hands out the stored pointer without copying, so reporting exhausted memory needs no allocation.
const char* OutOfMemoryException::what() const noexcept { return message_; }

}  // namespace slib
