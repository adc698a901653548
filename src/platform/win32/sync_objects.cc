/*
 * Builds the mutex on std::recursive_mutex and the semaphore on a count guarded by a mutex and a
 * condition variable. Waiters sleep until the count is positive and take one; release adds to it
 * and wakes them.
 */
#include "platform/win32/sync_objects.h"

#include <chrono>

#include "platform/win32/last_error.h"

namespace platform::win32 {

void MutexObject::lock() { mutex_.lock(); }

bool MutexObject::tryLock() { return mutex_.try_lock(); }

void MutexObject::unlock() { mutex_.unlock(); }

// Out-of-range arguments are clamped, not reported: (5, 3) starts at 3 of 3, and (-1, 0) at 0 of
// 1.
SemaphoreObject::SemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount)
    : count_(initialCount < 0 ? 0 : initialCount), maximum_(maximumCount < 1 ? 1 : maximumCount) {
    if (count_ > maximum_)
        count_ = maximum_;
}

void SemaphoreObject::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool SemaphoreObject::tryWait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!available_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

bool SemaphoreObject::release(std::int32_t releaseCount) {
    if (releaseCount < 1) {
        setLastError(87);  // ERROR_INVALID_PARAMETER
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The sum is formed in 64 bits, so a large releaseCount cannot overflow past the check.
    if (count_ + releaseCount > maximum_) {
        setLastError(kErrorTooManyPosts);
        return false;
    }
    count_ += releaseCount;
    // Notified under the lock: a woken waiter cannot return (and destroy this
    // object) before the lock is released, and nothing is touched after that.
    available_.notify_all();
    return true;
}

}  // namespace platform::win32
