#pragma once
// The exception family through which every failure inside the system is
// reported. Each class carries an English message and nothing else; callers
// pick the class by the kind of failure and catch either that class or
// std::exception.

#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace slib {

// Root of the family. Has no message of its own: what() is std::exception's.
class Exception : public std::exception {
public:
    Exception() = default;
    ~Exception() override;
};

// An exception with a message, returned unchanged by what().
class StringException : public Exception {
public:
    explicit StringException(const char* message);
    explicit StringException(const std::string& message);
    ~StringException() override;
    const char* what() const noexcept override;

private:
    std::string message_;
};

// Input text, a file, a stored value or a document lacks the expected content.
class BadDataException : public StringException {
public:
    using StringException::StringException;
    ~BadDataException() override;
};

// An SXML text cannot be parsed, or a tree lacks a label, attribute or child.
class BadXMLException : public BadDataException {
public:
    using BadDataException::BadDataException;
    ~BadXMLException() override;
};

// An argument value is not acceptable.
class BadParameterException : public StringException {
public:
    using StringException::StringException;
    ~BadParameterException() override;
};

// The operation is not possible in the current state of the object or machine.
class BadStateException : public StringException {
public:
    using StringException::StringException;
    ~BadStateException() override;
};

// A code path that no valid state reaches was reached, or an internal library
// failed to initialise.
class IntegrityFailureException : public StringException {
public:
    explicit IntegrityFailureException(const char* message);
    // The unreachable-code form: "There was an assertion failure on line <line>
    // of file '<file>'. The assertion was: Line should never be reached."
    IntegrityFailureException(const char* file, std::int32_t line);
    ~IntegrityFailureException() override;
};

// Common base of the operating-system failures.
class OperatingSystemBaseException : public StringException {
public:
    using StringException::StringException;
    ~OperatingSystemBaseException() override;
};

// A C runtime file or directory call failed. Appends " [" + strerror(errno) +
// "]" when errno is not 0 at construction; errno is left as it was.
class OperatingSystemErrnoException : public OperatingSystemBaseException {
public:
    explicit OperatingSystemErrnoException(const std::string& message);
    ~OperatingSystemErrnoException() override;
};

// A platform call failed. Appends " [Error <code>]" when the calling thread's
// last error (platform::win32::getLastError) is not 0.
class OperatingSystemGetLastErrorException : public OperatingSystemBaseException {
public:
    explicit OperatingSystemGetLastErrorException(const std::string& message);
    ~OperatingSystemGetLastErrorException() override;
};

// The SXML parser's internal signal; carries no message.
class ParseException : public Exception {
public:
    ParseException() = default;
    ~ParseException() override;
};

// One of the program's own containers failed to allocate. Stands outside the
// slib::Exception tree: catch it as itself, std::bad_alloc or std::exception.
class OutOfMemoryException : public std::bad_alloc {
public:
    // what() is "Out of memory.".
    OutOfMemoryException() = default;
    // what() is message, a text with static storage (the layout program's
    // allocation handler says "bad allocation").
    explicit OutOfMemoryException(const char* message) noexcept : message_(message) {}
    ~OutOfMemoryException() override;
    const char* what() const noexcept override;

private:
    const char* message_ = "Out of memory.";
};

}  // namespace slib

// Throws the unreachable-code IntegrityFailureException for this file and line.
#define SLIB_UNREACHABLE() throw ::slib::IntegrityFailureException(__FILE__, __LINE__)
