#pragma once
// slib::Log is the one logging interface of the system: an object that accepts
// a message and an error flag. Components receive a Log from their owner and
// never choose the sink themselves. Every log() may be called from any thread.

#include <string>

namespace slib {

// Writes each message and a newline to the standard error stream when it is an
// error, else to the standard output stream, and flushes that stream. Output
// errors of the streams are ignored.
class Log {
public:
    Log() = default;
    virtual ~Log();
    virtual void log(const std::string& message, bool isError);
};

// Discards every message.
class NullLog : public Log {
public:
    ~NullLog() override;
    void log(const std::string& message, bool isError) override;
};

// Passes error lines on to another log, unchanged; drops information lines.
class ErrorLog : public Log {
public:
    // The caller keeps `target` alive longer than this object.
    explicit ErrorLog(Log* target) : target(target) {}
    ~ErrorLog() override;
    void log(const std::string& message, bool isError) override;

private:
    Log* target;
};

}  // namespace slib
