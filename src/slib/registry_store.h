#pragma once
// slib::RegistryStore: read with default and write of the settings that the
// driver and the layout program share, below "Software/<appKey>" of the
// settings store (platform/settings). A value path such as
// "/Speakers/Configuration" names the key "Speakers" and in it the value
// "Configuration". Values are byte strings, stored unchanged.
//
// Every read and write opens the store anew under registryStoreMutex and
// caches nothing, so each process sees the other's writes at its next read.
// Each single value is read and written whole; a sequence of several values
// is not atomic across processes unless the caller holds lockKey().

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/settings/settings_store.h"
#include "slib/mutex.h"

namespace slib {

// Serialises every read and write of every RegistryStore in the process. Always
// the innermost lock: nothing else is taken while it is held. Created before
// first use and never destroyed, so threads that outlive main may still use it.
extern Mutex& registryStoreMutex;

class RegistryStore {
public:
    // scope 1: reads fall back to the machine-wide settings when the user has
    // no such value; any other scope: the user's settings only.
    RegistryStore(std::string appKey, std::int32_t scope);

    // The stored value, or defaultValue when it exists neither in the user's
    // settings nor (scope 1) in the machine-wide ones. A user value wins even
    // when it is empty. Creates nothing.
    // Throws BadParameterException for a path the store refuses (an empty,
    // "." or ".." component, or a NUL byte, in appKey or keyPath), and
    // OperatingSystemErrnoException for a value that exists but cannot be read,
    // among them one larger than maxBytes ("Unable to read registry value
    // '<keyPath>'." with the text for EFBIG), which is refused unread.
    std::string read(std::string keyPath, std::string defaultValue,
                     long long maxBytes = platform::settings::kMaxValueBytes) const;

    // Stores value as the user's value, creating the keys as needed. Returns
    // false when it could not be stored (the old value, if any, is then left
    // unchanged). Throws BadParameterException for a refused path.
    bool write(std::string keyPath, std::string value) const;

    // Holds an advisory lock on the key of keyPath (its last component is a
    // value name and is ignored: "/Log/Index" locks the key "Log") that every
    // process honours, waiting at most timeout for it. Use it around a
    // read-modify-write of several values. When the lock cannot be had in time
    // the returned object holds nothing and the caller carries on unlocked.
    std::unique_ptr<platform::settings::KeyLock> lockKey(const std::string& keyPath,
                                                         std::chrono::milliseconds timeout) const;

    std::string appKey;  // the name under "Software": "Corvane" in every use
    std::int32_t scope;  // 0 or 1, see the constructor
};

}  // namespace slib
