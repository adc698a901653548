/*
 * Sends messages to the standard streams, to nowhere, or, for errors only, on to another log.
 */
#include "slib/log.h"

#include <cstdio>

namespace slib {

Log::~Log() = default;

void Log::log(const std::string& message, bool isError) {
    std::FILE* stream = isError ? stderr : stdout;
    // The message is an argument, not the format, so percent signs in it print unchanged.
    std::fprintf(stream, "%s\n", message.c_str());
    std::fflush(stream);
}

NullLog::~NullLog() = default;

void NullLog::log(const std::string&, bool) {}

ErrorLog::~ErrorLog() = default;

void ErrorLog::log(const std::string& message, bool isError) {
    // A null target drops errors too.
    if (isError && target)
        target->log(message, true);
}

}  // namespace slib
