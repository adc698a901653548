#pragma once
// The driver's process-wide configuration: the active configuration that
// every part of the driver reads, a pending one in which a newer stored
// document waits for the render thread to take it over, the loaded and
// changed flags, and the list of device names offered to applications.
//
// Every item is guarded by configurationMutex(). A reader of a setting takes
// the mutex, calls ensureConfigurationLoaded(), reads what it needs from
// activeConfiguration() (or copies it) and releases the mutex.
//
// Lock order: context lifecycle, API, parameter block, then the configuration
// mutex, then the registry log's mutex and slib::registryStoreMutex. Code that
// holds the configuration mutex never waits for an outer lock.
//
// The state is built on first use and never destroyed, so threads that
// outlive main may still use it.
//
// Namespace quorl, whose engine calls it, but kept with the configuration it guards.

#include <cstdint>
#include <string>

#include "slib/mutex.h"
#include "vell3core/config/configuration.h"

namespace quorl {

// The configuration mutex (recursive, waits without time-out).
slib::Mutex& configurationMutex();

// ---- The caller holds configurationMutex() for each of these. ----

// The configuration the driver uses. It is replaced wholesale by
// loadConfiguration, storeConfiguration and takeOverPendingConfiguration,
// never edited field by field; copy what must outlive the lock.
const vell3::Configuration& activeConfiguration();
// The newer configuration waiting to be taken over (meaningful while the
// changed flag is set).
const vell3::Configuration& pendingConfiguration();

// The active configuration has been loaded, stored or taken over; never
// cleared.
bool isConfigurationLoaded();
// A check found a stored configuration that differs from the active one and
// the render thread has not taken it over yet.
bool isConfigurationChanged();

// Fills the active configuration from the stored document and sets the
// loaded flag, whatever happens; throws nothing.
//   - no document (absent or empty): defaults with quality autoselection,
//     which logs its line to the engine's registry log;
//   - a document that cannot be read (larger than kMaxConfigurationBytes,
//     or unreadable): the error line "Configuration could not be read: " +
//     the message, then defaults with autoselection logged the same way;
//   - a document that does not parse or read: the error line
//     "Configuration was not valid: " + the message (to a discarding log when
//     the partly read settings say IsReadOnly), then defaults with
//     autoselection logged the same way.
// Nothing is written back to the settings store.
void loadConfiguration();
// loadConfiguration when the loaded flag is still false.
void ensureConfigurationLoaded();

// The render thread's take-over of a changed configuration: when the changed
// flag is set, the pending configuration becomes the active one, the loaded
// flag is set, the changed flag cleared, and true is returned; otherwise
// nothing happens and false is returned.
bool takeOverPendingConfiguration();

// ---- These take configurationMutex() themselves. ----

// A copy of the active configuration, loading it first when needed.
vell3::Configuration copyActiveConfiguration();

// Makes config the active configuration (a deep copy), sets the loaded flag
// and writes its compact text to the settings store, holding the mutex
// throughout. Returns whether the write succeeded. Content is compared by
// the compact text: a config whose text is the active configuration's leaves
// the active configuration (and so the change check) alone, and a store
// whose document already has this content (read and written again) is not
// written, so that other programs watching the store see no change. A failed
// write logs an
// error line, and the text still stored is not taken for a change by later
// checks (the active configuration already supersedes it), so a store that
// keeps failing does not make the driver restart again and again. The pending
// configuration and the changed flag are left alone.
bool storeConfiguration(const vell3::Configuration& config);

// The change check that the configuration monitor runs about every two
// seconds. Does nothing before a configuration has been loaded. Reads and
// parses the stored document without holding the mutex (so API calls are not
// blocked by the settings store); when it differs from the active
// configuration, it becomes the pending configuration and the changed flag is
// raised. A document that cannot be read or parsed is ignored silently. The
// result is dropped when the active configuration was replaced while the
// document was being read, and a document that is byte for byte the one the
// active configuration came from is never taken again (a NaN in it would
// otherwise make the two compare unequal for ever). A document that is the
// active configuration again withdraws a change parked by an earlier check.
void checkConfigurationChange();

// The device names for the device specifiers: "Quenvaris", then
// "Generic Software" and "Generic Hardware" when the masquerade settings ask
// for them, each followed by a NUL, then one more NUL. Built on the first
// call (loading the configuration first when needed) and the same for the
// rest of the process; the pointer stays valid for ever.
const char* getDeviceSpecifierList();

namespace detail {

// The steps of checkConfigurationChange, open so that tests can place a store
// between the read and the comparison.
struct ChangeCheck {
    std::uint64_t generation = 0;  // which active configuration the check began with
    std::string text;              // the stored document
    vell3::Configuration fresh;    // the document, read
};

// Takes the mutex: false when nothing is loaded yet, else notes which active
// configuration is current.
bool beginChangeCheck(ChangeCheck& check);
// Without the mutex: reads and parses the stored document; false when that
// fails.
bool readChangeCheck(ChangeCheck& check);
// Takes the mutex: parks the fresh configuration as pending and raises the
// changed flag when it differs from the active one, unless the active
// configuration was replaced since beginChangeCheck or already came from the
// same text.
void finishChangeCheck(const ChangeCheck& check);

}  // namespace detail

// For tests only: back to the state at load (default configurations, flags
// clear, empty device list). Invalidates pointers from getDeviceSpecifierList.
void resetConfigurationStateForTests();

}  // namespace quorl
