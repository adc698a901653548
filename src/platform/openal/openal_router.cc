/*
 * Locates the driver library, loads it and forwards three ALC calls to it. The constructor turns
 * the chosen path into function pointers that are set together or not at all, so each forwarding
 * method needs only a null check on its own pointer. After a failed load error_ holds the reason,
 * and the calls return null or do nothing.
 */
#include "platform/openal/openal_router.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform::openal {

std::string ownProgramFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    // The kernel gives an absolute path; anything else is not trusted, since
    // a relative folder would make the working directory decide what loads.
    if (slash == std::string::npos || path[0] != '/')
        return {};
    // "/opt/bin/app" gives "/opt/bin"; for "/app" the slash is at 0 and the root itself is
    // returned, not an empty string that would mean unknown.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> driverLibraryCandidates(const std::string& programFolder) {
    if (programFolder.empty())
        return {};
    // The root becomes an empty base so that the results start with "/../" and not "//../".
    const std::string base = programFolder == "/" ? std::string() : programFolder;
    return {base + "/../lib/quenvaris/" + kDriverFileName,
            base + "/../quorldll/" + kDriverFileName};
}

std::string driverLibraryPath(const std::string& programFolder) {
    const char* chosen = std::getenv(kDriverLibraryVariable);
    // The variable's value is returned without checking that the file exists, so a wrong path
    // shows up as a load error and does not fall back to the candidates.
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    const std::vector<std::string> candidates = driverLibraryCandidates(programFolder);
    for (const std::string& candidate : candidates)
        if (::access(candidate.c_str(), F_OK) == 0)
            return candidate;
    return candidates.empty() ? std::string() : candidates.front();
}

std::string driverLibraryPath() { return driverLibraryPath(ownProgramFolder()); }

Router::Router() : Router(driverLibraryPath()) {}

Router::Router(const std::string& path) {
    if (path.empty()) {
        error_ = "cannot find the driver library: the program's own folder is unknown and " +
                 std::string(kDriverLibraryVariable) + " is not set";
        return;
    }
    // The driver stays mapped after the router is gone: its process-wide
    // objects are never destroyed and may be used by threads it started.
    library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library_ == nullptr) {
        const char* message = ::dlerror();
        error_ = message != nullptr ? message : "cannot load " + path;
        return;
    }
    // The addresses stay in locals until all three are known, because loaded() looks at
    // openDevice_ alone and must not report a partly usable library.
    auto openDevice = reinterpret_cast<OpenDevice>(::dlsym(library_, "alcOpenDevice"));
    auto getProcAddress = reinterpret_cast<GetProcAddress>(::dlsym(library_, "alcGetProcAddress"));
    auto closeDevice = reinterpret_cast<CloseDevice>(::dlsym(library_, "alcCloseDevice"));
    if (openDevice == nullptr || getProcAddress == nullptr || closeDevice == nullptr) {
        error_ = path + " lacks the ALC device functions";
        ::dlclose(library_);
        library_ = nullptr;
        return;
    }
    openDevice_ = openDevice;
    getProcAddress_ = getProcAddress;
    closeDevice_ = closeDevice;
}

Router::~Router() {
    if (library_ != nullptr)
        ::dlclose(library_);
}

void* Router::openDevice(const char* name) noexcept {
    return openDevice_ != nullptr ? openDevice_(name) : nullptr;
}

void* Router::getProcAddress(void* device, const char* name) noexcept {
    return getProcAddress_ != nullptr ? getProcAddress_(device, name) : nullptr;
}

void Router::closeDevice(void* device) noexcept {
    if (closeDevice_ != nullptr && device != nullptr)
        closeDevice_(device);
}

}  // namespace platform::openal
