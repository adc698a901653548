#include "pipe/directsound/application_window.h"

#include <mutex>

#include "slib/exceptions.h"

namespace audiopipe::directsound {

namespace {

// Never destroyed: a thread may still search while the process exits.
std::mutex& searchMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

platform::dsound::WindowHandle g_window = nullptr;  // guarded by searchMutex()

}  // namespace

platform::dsound::WindowHandle findApplicationWindow() {
    std::lock_guard<std::mutex> lock(searchMutex());
    if (g_window)
        return g_window;
    // The device layer offers no top-level windows of the process to search,
    // so the desktop window stands in, as it does for a windowless process.
    platform::dsound::WindowHandle window = platform::dsound::desktopWindow();
    if (!window)
        throw slib::BadStateException("Unable to find the application window handle.");
    g_window = window;
    return window;
}

}  // namespace audiopipe::directsound
