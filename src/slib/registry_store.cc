/*
 * Turns a value path into a store key and a value name, then reads or writes that one value under
 * the process-wide mutex. The path is checked before any lock is taken, so a refused path throws
 * without blocking anyone. A failed read becomes an exception that carries the cause in errno,
 * while a failed write is only a false result.
 */
#include "slib/registry_store.h"

#include <cerrno>
#include <utility>

#include "slib/exceptions.h"

namespace slib {

// Built on first dynamic initialisation and never destroyed: a thread still
// logging while the process exits must not find it gone.
Mutex& registryStoreMutex = *new Mutex();

namespace {

namespace settings = platform::settings;

struct StorePath {
    std::string key;   // below the store's root
    std::string name;  // the value's name within key
};

// Splits at the last slash: for appKey "Corvane", "/Log/Index" gives key "Software/Corvane/Log"
// and name "Index"; "Index" and "/Index" both give key "Software/Corvane".
StorePath toStorePath(const std::string& appKey, const std::string& keyPath) {
    std::size_t slash = keyPath.find_last_of('/');
    StorePath path;
    path.key = "Software/" + appKey;
    if (slash == std::string::npos) {
        path.name = keyPath;
    } else {
        std::string keyPart = keyPath.substr(0, slash);
        // Drops one slash only, so "//A/B" keeps its empty component for the check below to
        // refuse.
        if (!keyPart.empty() && keyPart.front() == '/')
            keyPart.erase(0, 1);
        if (!keyPart.empty())
            path.key += "/" + keyPart;
        else if (slash != 0)
            path.key += "/";  // "//Name": an empty component, refused below
        path.name = keyPath.substr(slash + 1);
    }
    if (!settings::isValidPath(path.key, path.name))
        throw BadParameterException("Invalid registry path '" + keyPath + "' under '" + appKey +
                                    "'.");
    return path;
}

}  // namespace

RegistryStore::RegistryStore(std::string appKey, std::int32_t scope)
    : appKey(std::move(appKey)), scope(scope) {}

std::string RegistryStore::read(std::string keyPath, std::string defaultValue,
                                long long maxBytes) const {
    const StorePath path = toStorePath(appKey, keyPath);
    MutexLock lock(registryStoreMutex);
    try {
        return settings::readValue(
            path.key, path.name, defaultValue,
            scope == 1 ? settings::Fallback::Machine : settings::Fallback::None, maxBytes);
    } catch (const settings::SettingsError& e) {
        // The exception appends the system's text for errno.
        errno = e.code().value();
        throw OperatingSystemErrnoException("Unable to read registry value '" + keyPath + "'.");
    }
}

bool RegistryStore::write(std::string keyPath, std::string value) const {
    const StorePath path = toStorePath(appKey, keyPath);
    MutexLock lock(registryStoreMutex);
    try {
        settings::writeValue(path.key, path.name, value);
        return true;
    } catch (const settings::SettingsError&) {
        return false;
    }
}

std::unique_ptr<platform::settings::KeyLock> RegistryStore::lockKey(
    const std::string& keyPath, std::chrono::milliseconds timeout) const {
    const StorePath path = toStorePath(appKey, keyPath);
    // Waits without registryStoreMutex; holding it here could stall every read and write in the
    // process for the whole timeout.
    return std::make_unique<settings::KeyLock>(path.key, timeout);
}

}  // namespace slib
