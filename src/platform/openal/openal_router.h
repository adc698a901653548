#pragma once
// The OpenAL router: what the layout program would reach through the
// system's OpenAL32 library. Here it loads the driver library itself, with
// RTLD_LOCAL, so that the driver's symbols never bind to the program's own
// copies of the shared libraries, and offers the three calls the program
// makes: open a device, look a function up, close the device.
//
// The driver library is the file named by the environment variable
// QUENVARIS_DRIVER_LIBRARY when it is set and not empty. Otherwise it is
// looked for beside the running program (its path from the kernel, never
// the working directory or a search path), first where an install puts it,
// then where the build tree has it:
//   <program folder>/../lib/quenvaris/libquenvaris_oal.so   (prefix/bin -> prefix/lib/quenvaris)
//   <program folder>/../quorldll/libquenvaris_oal.so        (src/app/roomtune -> src/app/quorldll)
// The driver's own folder also holds its libopenal.so.1 link, and nothing
// else, so that installing it never shadows the system's OpenAL library
// unless a user puts that folder on LD_LIBRARY_PATH.
//
// Threads: one router per use, on one thread. Nothing here throws except
// std::bad_alloc from building paths.

#include <string>
#include <vector>

namespace platform::openal {

inline constexpr const char* kDriverLibraryVariable = "QUENVARIS_DRIVER_LIBRARY";
inline constexpr const char* kDriverFileName = "libquenvaris_oal.so";

// The places, in order, where the driver is looked for beside a program in
// `programFolder` (an absolute folder, without a trailing slash). Empty when
// the folder is empty (the program's own path is unknown).
std::vector<std::string> driverLibraryCandidates(const std::string& programFolder);

// The folder of the running program, from /proc/self/exe; empty when the
// kernel does not tell.
std::string ownProgramFolder();

// The path the router loads for a program in `programFolder`: the variable
// when set, else the first candidate that exists, else the first candidate
// (so that the loader's message names the install location). Empty only when
// neither the variable nor the program's folder is known.
std::string driverLibraryPath(const std::string& programFolder);

// driverLibraryPath(ownProgramFolder()).
std::string driverLibraryPath();

class Router {
public:
    // Loads the driver from driverLibraryPath(); a missing or unusable
    // library leaves the router empty (every call then answers as OpenAL
    // does without a device).
    Router();
    // Loads the driver from `libraryPath`, with the same rules.
    explicit Router(const std::string& libraryPath);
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
