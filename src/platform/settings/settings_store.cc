/*
 * Stores settings as single files below a user root or a machine-wide root. Reads and writes first
 * check the key path and value name, because both are joined into a file path. Reads try the
 * user's file, then the machine-wide one if the caller allows it, and tell absence apart from
 * failure; writes create the key's folders and replace the user's file. KeyLock locks the key's
 * folder below the user root, but findValue and writeValue do not look at that lock, so callers
 * must hold it themselves around a sequence that has to stay whole.
 */
#include "platform/settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_system.h"

namespace platform::settings {

namespace files = platform::files;

namespace {

// Builds the name shown in error texts: key "a/b" and value "c" give 'a/b/c'. An empty value name
// leaves the key alone, and a key that already ends in '/' gets no second one.
std::string quoted(std::string_view keyPath, std::string_view valueName) {
    std::string text = "'";
    text.append(keyPath);
    if (!valueName.empty()) {
        if (!keyPath.empty() && keyPath.back() != '/')
            text += '/';
        text.append(valueName);
    }
    text += "'";
    return text;
}

// A NUL is refused because the path reaches the system as a C string, which would end there and
// name a different file.
bool isValidComponent(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The key path without its optional leading '/'.
std::string_view relativeKey(std::string_view keyPath) noexcept {
    if (!keyPath.empty() && keyPath.front() == '/')
        keyPath.remove_prefix(1);
    return keyPath;
}

// Checks one component per turn; with no slash left, substr takes the whole rest, so the last
// component is checked before the loop ends. "a//b", "a/" and "//a" each contain an empty
// component and are refused, while "" and "/" mean the root.
bool isValidKey(std::string_view keyPath) noexcept {
    std::string_view rest = relativeKey(keyPath);
    if (rest.empty())
        return true;
    for (;;) {
        std::size_t slash = rest.find('/');
        if (!isValidComponent(rest.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

// Expects a key that was already checked. With an empty root it yields a suffix: "Software/A"
// becomes "/Software/A", and the empty key stays empty.
std::string keyFolder(const std::string& root, std::string_view keyPath) {
    std::string folder = root;
    std::string_view rel = relativeKey(keyPath);
    if (!rel.empty()) {
        folder += '/';
        folder.append(rel);
    }
    return folder;
}

void requireValidPath(std::string_view keyPath, std::string_view valueName) {
    if (!isValidPath(keyPath, valueName))
        throw SettingsError(EINVAL, "Refused settings path " + quoted(keyPath, valueName));
}

void requireValidKey(std::string_view keyPath) {
    if (!isValidKey(keyPath))
        throw SettingsError(EINVAL, "Refused settings key " + quoted(keyPath, ""));
}

// Owns one descriptor, so readFile closes its file on every return and throw. Copying is deleted
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class ReadOutcome { Found, Missing };

// Reads one value file of at most maxBytes. Throws SettingsError when it
// exists but cannot be read (EFBIG when it is larger).
ReadOutcome readFile(const std::string& path, std::string& out, long long maxBytes) {
    // O_NONBLOCK keeps a FIFO at the value's place from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the value cannot exist. Both
        // errors count as absence and let findValue go on to its fallback.
        if (error == ENOENT || error == ENOTDIR)
            return ReadOutcome::Missing;
        throw SettingsError(error, "Unable to open settings value '" + path + "'");
    }
    FileDescriptor file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw SettingsError(errno, "Unable to examine settings value '" + path + "'");
    // A folder of that name is a key, not a value.
    if (S_ISDIR(st.st_mode))
        return ReadOutcome::Missing;
    if (!S_ISREG(st.st_mode))
        throw SettingsError(EINVAL, "Settings value '" + path + "' is not a regular file");
    // Checked before the reserve below, so an oversized file costs no memory. A file of exactly
    // maxBytes passes.
    if (static_cast<long long>(st.st_size) > maxBytes)
        throw SettingsError(EFBIG, "Settings value '" + path + "' is too large");
    out.clear();
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SettingsError(errno, "Unable to read settings value '" + path + "'");
        }
        if (n == 0)
            break;
        // The file may have grown since fstat, so the limit is checked again before each append.
        if (static_cast<long long>(out.size()) + n > maxBytes)
            throw SettingsError(EFBIG, "Settings value '" + path + "' is too large");
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return ReadOutcome::Found;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // sysconf returns -1 when it knows no limit; 16384 bytes are used then. The strings of the
    // entry lie in buffer, so pw_dir must be copied into the returned string before buffer goes
    // away.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    throw SettingsError(ENOENT, "No home folder for the settings store");
}

// An empty variable counts as unset; otherwise the roots would become "/user" and "/machine".
const char* movedRoot() {
    const char* root = std::getenv(kRootVariable);
    return root && *root ? root : nullptr;
}

}  // namespace

// The generic category lets callers compare code() with std::errc values.
SettingsError::SettingsError(int errnoValue, const std::string& what)
    : std::system_error(errnoValue, std::generic_category(), what) {}

std::string userRoot() {
    if (const char* root = movedRoot())
        return std::string(root) + "/user";
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Testing the first character also rejects an empty variable, which then leads to the home
    // folder.
    if (config && config[0] == '/')
        return std::string(config) + "/quenvaris";
    return homeFolder() + "/.config/quenvaris";
}

std::string machineRoot() {
    if (const char* root = movedRoot())
        return std::string(root) + "/machine";
    return "/etc/xdg/quenvaris";
}

bool isValidPath(std::string_view keyPath, std::string_view valueName) noexcept {
    return isValidKey(keyPath) && isValidComponent(valueName);
}

std::optional<std::string> findValue(std::string_view keyPath, std::string_view valueName,
                                     Fallback fallback, long long maxBytes) {
    requireValidPath(keyPath, valueName);
    // A caller can lower the limit but not raise it above kMaxValueBytes.
    maxBytes = std::min(maxBytes, kMaxValueBytes);
    std::string value;
    std::string relative = keyFolder("", keyPath) + "/" + std::string(valueName);
    // Only a missing user value leads on to the machine-wide root. One that exists but cannot be
    // read throws here, so a machine-wide value never hides the failure.
    if (readFile(userRoot() + relative, value, maxBytes) == ReadOutcome::Found)
        return value;
    if (fallback == Fallback::Machine &&
        readFile(machineRoot() + relative, value, maxBytes) == ReadOutcome::Found)
        return value;
    return std::nullopt;
}

std::string readValue(std::string_view keyPath, std::string_view valueName,
                      std::string_view defaultValue, Fallback fallback, long long maxBytes) {
    std::optional<std::string> value = findValue(keyPath, valueName, fallback, maxBytes);
    return value ? std::move(*value) : std::string(defaultValue);
}

void writeValue(std::string_view keyPath, std::string_view valueName, std::string_view value) {
    requireValidPath(keyPath, valueName);
    // The root is looked up once, so folder and target agree even if the environment changes
    // meanwhile.
    const std::string folder = keyFolder(userRoot(), keyPath);
    const std::string target = folder + "/" + std::string(valueName);
    if (int error = files::createFolders(folder, files::Access::Private))
        throw SettingsError(error, "Unable to create settings key '" + folder + "'");
    const files::Outcome outcome =
        files::replaceFile(target, value, files::Access::Private, files::Flush::No);
    if (outcome.failed != files::Step::None)
        throw SettingsError(outcome.error, "Unable to write settings value '" + target + "'");
}

// A refused key throws inside the try and ends as an unlocked object, because an exception leaving
// this noexcept constructor would terminate the program.
KeyLock::KeyLock(std::string_view keyPath, std::chrono::milliseconds timeout) noexcept {
    try {
        requireValidKey(keyPath);
        const std::string folder = keyFolder(userRoot(), keyPath);
        if (files::createFolders(folder, files::Access::Private) != 0)
            return;
        // The lock is taken on the key folder itself: no extra file can clash
        // with a value name, and a value written by rename cannot replace it.
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        // The steady clock keeps clock changes from stretching the wait. The lock is tried before
        // the deadline is checked, so a timeout of 0 still makes one attempt.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto pause = std::chrono::microseconds(20);
        for (;;) {
            // An flock lock belongs to the open file, and each KeyLock opens its own. Threads of
            // one process therefore exclude each other, and a thread that locks the same key twice
            // waits for itself until the timeout.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return;
            }
            // The lock is held only for a few small file operations, so a
            // short, growing pause wastes little time and little processor.
            std::this_thread::sleep_for(pause);
            // The pauses run 20, 40, 80 and so on up to 1280, then stay at 2000 microseconds.
            pause = std::min(pause * 2, std::chrono::microseconds(2000));
        }
    } catch (...) {
        // No root can be found: carry on unlocked.
    }
}

KeyLock::~KeyLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace platform::settings
