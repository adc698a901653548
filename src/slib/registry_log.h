#pragma once
// slib::RegistryLog appends time-stamped lines to the log ring that the driver
// and the layout program share in the settings store, below the application
// key:
//   "/Log/Index"            slot (0 to 99) of the newest line, in decimal
//   "/Log/000" .. "/Log/099" one line each; the oldest line of a full ring is
//                           in the slot after the one "/Log/Index" names
// A line is "I" (information) or "E" (error), the local time stamp
// "YYYY-MM-DD hh:mm:ss.cc" (hundredths of a second), " <source>: " and the
// message, with no newline.
//
// One object writes at most 25 error lines and then one line ending
// "[Suppressing further errors.]"; later error lines are dropped. Information
// lines are never limited.
//
// log() may be called from any thread and never throws: it is called from
// error handlers and from C entry points. A line that cannot be stored is lost.
// An index that cannot be read or parsed restarts the ring at slot 1 and is
// rewritten; one that cannot be written (a folder in its place) makes the
// process count the slots itself, for all its logs, with one error line
// "The log index '/Log/Index' cannot be stored; this process numbers its log
// lines itself." after the first line that met it.
//
// Locks, outermost first: the object's own mutex, then the ring's key lock
// (shared by every process, so that two processes never pick the same slot),
// then registryStoreMutex for each single value. A line waits for the key
// lock as long as other loggers keep writing lines, up to 5 s; after a second
// in which no line went in (a hung holder), or after 5 s, it is written
// unguarded.

#include <cstdint>
#include <string>

#include "slib/log.h"
#include "slib/mutex.h"
#include "slib/time_stamp.h"

namespace slib {

class RegistryLog : public Log {
public:
    // appKey: the settings-store application key ("Corvane"); sourceName: the
    // writer's name on each line ("Quenvaris").
    RegistryLog(std::string appKey, std::string sourceName);
    ~RegistryLog() override;

    void log(const std::string& message, bool isError) override;

    // Empties the ring of this log's application key: "/Log/Index" becomes
    // "0", then every slot from 0 to 99 in order becomes empty, so the next
    // line goes to slot 1. Takes only the registry store's lock for each
    // value. Throws BadStateException "Failed to clear the log." when a value
    // cannot be written (the ring may then be partly cleared).
    void clear();

    // Number of ring slots.
    static constexpr std::uint32_t kSlotCount = 100;
    // Error lines one object writes before its suppression line.
    static constexpr std::uint32_t kMaxErrorLines = 25;

private:
    Mutex mutex;               // held from the error-count check to the last write
    std::string appKey;        // application key of the settings store
    std::string linePrefix;    // " " + source name + ": "
    std::uint32_t errorCount;  // error lines seen so far; never reset
};

// "YYYY-MM-DD hh:mm:ss.cc" for time in local time; the hundredths are the
// microseconds divided by 10000, truncated.
std::string formatLogTimeStamp(const TimeStamp& time);

// The value path of ring slot `slot`: "/Log/" and three digits.
std::string logSlotPath(std::uint32_t slot);

}  // namespace slib
