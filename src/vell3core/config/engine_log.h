#pragma once
// The driver's log: one process-wide slib::RegistryLog writing to the log
// ring with application key "Corvane" and source name "Quenvaris", or a
// discarding log in its place when the configuration marks the driver
// read-only.
//
// Both logs are built on first use and never destroyed, so threads that
// outlive main may still log. Any thread.
//
// Namespace quorl, whose engine logs here, but kept with the configuration store it depends on.

#include "slib/log.h"
#include "slib/registry_log.h"

namespace quorl {

// The process-wide registry log. The configuration store writes its own lines
// here directly.
slib::RegistryLog& engineRegistryLog();

// The process-wide discarding log that stands in for engineRegistryLog()
// while the configuration says IsReadOnly.
slib::NullLog& engineNullLog();

// The log the engine writes to. Takes the configuration mutex, loads the
// configuration when nothing has loaded it yet, and returns a discarding
// slib::NullLog when the active configuration's IsReadOnly is set, else
// engineRegistryLog(). The returned object lives for ever.
slib::Log& getEngineLog();

}  // namespace quorl
