#include "platform/dsound/system_error.h"

#include <atomic>
#include <cstring>

namespace platform::dsound {

namespace {

std::atomic<int> g_lastError{0};

}  // namespace

void noteSystemError(int errnoValue) noexcept {
    if (errnoValue != 0)
        g_lastError.store(errnoValue);
}

void clearSystemError() noexcept { g_lastError.store(0); }

std::string systemErrorText() {
    const int error = g_lastError.load();
    if (error == 0)
        return {};
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace platform::dsound
