/*
 * Keeps one error code per thread, so failures on other threads never overwrite it.
 */
#include "platform/win32/last_error.h"

namespace platform::win32 {

namespace {
thread_local std::int32_t t_lastError = 0;
}

std::int32_t getLastError() noexcept { return t_lastError; }

void setLastError(std::int32_t code) noexcept { t_lastError = code; }

}  // namespace platform::win32
