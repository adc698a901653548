#pragma once
// Per-thread "last error" of the calls that stand in for Win32 kernel services.
// Where Windows would set GetLastError(), our layer stores errno or the failing
// call's return code here, on the thread that saw the failure.

#include <cstdint>

namespace platform::win32 {

// The calling thread's last recorded error; 0 when none.
std::int32_t getLastError() noexcept;

// Records code as the calling thread's last error.
void setLastError(std::int32_t code) noexcept;

}  // namespace platform::win32
