#include "platform/dsound/system_error.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace platform::dsound {

namespace {

std::atomic<int> g_lastError{0};

struct FailureReason {
    Result result = kOk;
    std::string text;
};
thread_local FailureReason t_reason;

}  // namespace

void noteSystemError(int errnoValue) noexcept {
    if (errnoValue != 0)
        g_lastError.store(errnoValue);
}

void clearSystemError() noexcept { g_lastError.store(0); }

std::string systemErrorText() { return systemErrorText(g_lastError.load()); }

std::string systemErrorText(int errnoValue) {
    if (errnoValue == 0)
        return {};
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(errnoValue, buffer, sizeof buffer);
}

void noteFailureReason(Result r, std::string reason) noexcept {
    t_reason.result = r;
    t_reason.text = std::move(reason);  // a move never allocates
}

std::string takeFailureReason(Result r) {
    if (t_reason.result != r || r == kOk)
        return {};
    t_reason.result = kOk;
    return std::move(t_reason.text);
}

}  // namespace platform::dsound
