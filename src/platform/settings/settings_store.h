#pragma once
// The settings store: what the Windows build keeps in the registry, kept here
// as one file per value below a root folder. A key path names nested folders
// ("Software/Corvane/Speakers"), the value name a file in the last of them.
//
// Every call opens the files anew and caches nothing, so two processes see
// each other's writes at their next read. A write goes to a temporary file in
// the value's folder and is renamed over the value
// (platform/files/file_system.h), so a reader in any process sees either the
// old or the new value whole, never a mixture. Like the registry, values are
// not flushed to the device one by one.
//
// Roots:
//   user          $XDG_CONFIG_HOME/quenvaris (else ~/.config/quenvaris);
//                 created with mode 0700 on the first write
//   machine-wide  /etc/xdg/quenvaris; only read, as a fallback
// When QUENVARIS_SETTINGS_ROOT is set (and not empty) both move below it:
//   user = $QUENVARIS_SETTINGS_ROOT/user, machine-wide =
//   $QUENVARIS_SETTINGS_ROOT/machine.
//
// Key paths are components separated by '/'; one leading '/' is ignored and
// the empty key path is the root itself. A component (or value name) that is
// empty, "." or "..", or that holds a NUL byte, is refused, so no path ever
// leaves its root. Names are case-sensitive.
//
// Thread safety: every function may be called from any thread; nothing here
// is cached or shared. Callers that need one process-wide order of accesses
// (the registry store of the system library) add their own lock.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::settings {

// Environment variable that moves both roots below one folder.
inline constexpr const char* kRootVariable = "QUENVARIS_SETTINGS_ROOT";

// A refused path or a failed file operation. code() holds the errno value
// (EINVAL for a refused path); what() names the operation and the path.
class SettingsError : public std::system_error {
public:
    SettingsError(int errnoValue, const std::string& what);
};

// Whether a read may fall back to the machine-wide root.
enum class Fallback {
    None,     // the user's value only
    Machine,  // the user's value when it exists (even empty), else the machine-wide one
};

// The user root and the machine-wide root as they are now (the environment is
// read on every call). userRoot() throws SettingsError when neither
// XDG_CONFIG_HOME nor a home folder can be found.
std::string userRoot();
std::string machineRoot();

// True when keyPath and valueName are acceptable (see above).
bool isValidPath(std::string_view keyPath, std::string_view valueName) noexcept;

// Largest value a read accepts, in bytes; a bigger file is reported as an
// error (EFBIG) rather than loaded.
inline constexpr long long kMaxValueBytes = 64LL * 1024 * 1024;

// The stored bytes of a value, unchanged; std::nullopt when the value does not
// exist (a missing folder or file, or a folder where the value would be).
// Creates nothing. Throws SettingsError for a refused path or a value that
// exists but cannot be read, including one larger than maxBytes (EFBIG;
// never more than kMaxValueBytes), which is refused before it is read.
std::optional<std::string> findValue(std::string_view keyPath, std::string_view valueName,
                                     Fallback fallback = Fallback::None,
                                     long long maxBytes = kMaxValueBytes);

// findValue, with defaultValue for a missing value.
std::string readValue(std::string_view keyPath, std::string_view valueName,
                      std::string_view defaultValue, Fallback fallback = Fallback::None,
                      long long maxBytes = kMaxValueBytes);

// Stores value (any bytes) as the user's value, creating the key folders
// (mode 0700) as needed. Throws SettingsError when the path is refused or the
// value cannot be stored; the previous value is then left as it was.
void writeValue(std::string_view keyPath, std::string_view valueName, std::string_view value);

// An advisory lock on one key of the user root, shared by every process: while
// one KeyLock holds a key, a KeyLock of the same key in any process (or thread)
// waits. Used to make read-modify-write sequences of several values atomic
// across processes. The kernel drops the lock when its holder dies.
//
// The constructor creates the key folder as needed and waits at most timeout
// for the lock; a holder that hangs must not stop every other process, so
// after the timeout the caller carries on unlocked (locked() is false). Any
// failure to create or lock likewise leaves locked() false; nothing throws.
class KeyLock {
public:
    KeyLock(std::string_view keyPath, std::chrono::milliseconds timeout) noexcept;
    ~KeyLock();
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

    bool locked() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform::settings
