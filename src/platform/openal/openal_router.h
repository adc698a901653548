#pragma once
// The OpenAL router: what the layout program would reach through the
// system's OpenAL32 library. Here it loads the driver library itself, with
// RTLD_LOCAL, so that the driver's symbols never bind to the program's own
// copies of the shared libraries, and offers the three calls the program
// makes: open a device, look a function up, close the device.
//
// The driver library: the file named by the environment variable
// QUENVARIS_DRIVER_LIBRARY when it is set and not empty, else the install
// layout's "<folder of the program>/../lib/libquenvaris_oal.so".
//
// Threads: one router per use, on one thread. Nothing here throws.

#include <string>

namespace platform::openal {

inline constexpr const char* kDriverLibraryVariable = "QUENVARIS_DRIVER_LIBRARY";

// The path the router loads (see above).
std::string driverLibraryPath();

class Router {
public:
    // Loads the driver; a missing or unusable library leaves the router empty
    // (every call then answers as OpenAL does without a device).
    Router();
    // Closes a device still open and unloads the library.
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Whether the library and its three functions were found.
    bool loaded() const noexcept { return openDevice_ != nullptr; }
    // The loader's message when loading failed, else empty.
    const std::string& loadError() const noexcept { return error_; }

    // alcOpenDevice(name): the device handle, or null.
    void* openDevice(const char* name) noexcept;
    // alcGetProcAddress(device, name): the function's address, or null.
    void* getProcAddress(void* device, const char* name) noexcept;
    // alcCloseDevice(device).
    void closeDevice(void* device) noexcept;

private:
    using OpenDevice = void* (*)(const char*);
    using GetProcAddress = void* (*)(void*, const char*);
    using CloseDevice = char (*)(void*);

    void* library_ = nullptr;
    OpenDevice openDevice_ = nullptr;
    GetProcAddress getProcAddress_ = nullptr;
    CloseDevice closeDevice_ = nullptr;
    std::string error_;
};

}  // namespace platform::openal
