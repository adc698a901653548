#pragma once
// slib::Semaphore owns one unnamed counting semaphore with initial count 0 and
// maximum count 2147483647.

#include <cstdint>

#include "platform/win32/sync_objects.h"

namespace slib {

class Semaphore {
public:
    static constexpr std::int32_t kMaximumCount = 2147483647;

    Semaphore() : object_(0, kMaximumCount) {}
    ~Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without time limit until the count is above 0 and takes one.
    void wait() { object_.wait(); }
    // Waits at most timeoutMs milliseconds; true when a count was taken.
    bool tryWait(std::uint32_t timeoutMs) { return object_.tryWait(timeoutMs); }
    // Adds `count` (at least 1). False, with nothing changed and the last error
    // recorded, when the count would pass the maximum.
    bool post(std::int32_t count = 1) { return object_.release(count); }

private:
    platform::win32::SemaphoreObject object_;
};

}  // namespace slib
