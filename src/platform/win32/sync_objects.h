#pragma once
// Stand-ins for the unnamed Win32 mutex and semaphore kernel objects.
//
// MutexObject behaves like a Win32 mutex: the owning thread may take it again
// (recursively) and must release it as often as it took it.
// SemaphoreObject behaves like a Win32 semaphore: a count with a maximum;
// a release that would pass the maximum changes nothing and fails.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::win32 {

// The error code a refused semaphore release records (ERROR_TOO_MANY_POSTS).
inline constexpr std::int32_t kErrorTooManyPosts = 298;

class MutexObject {
public:
    MutexObject() = default;
    MutexObject(const MutexObject&) = delete;
    MutexObject& operator=(const MutexObject&) = delete;

    // Waits without time limit until the calling thread owns the mutex.
    void lock();
    // Takes the mutex only if that needs no wait; true when taken.
    bool tryLock();
    // Releases one level of ownership. The caller must own the mutex.
    void unlock();

private:
    std::recursive_mutex mutex_;
};

class SemaphoreObject {
public:
    SemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount);
    SemaphoreObject(const SemaphoreObject&) = delete;
    SemaphoreObject& operator=(const SemaphoreObject&) = delete;

    // Waits without time limit until the count is above 0, then lowers it by 1.
    void wait();
    // As wait, but gives up after timeoutMs milliseconds; true when it counted.
    bool tryWait(std::uint32_t timeoutMs);
    // Raises the count by releaseCount (at least 1). Fails, changing nothing and
    // recording kErrorTooManyPosts as the last error, when the count would pass
    // the maximum. All waiters that can proceed are woken in one step, so the
    // object may be destroyed by a woken waiter as soon as this returns.
    bool release(std::int32_t releaseCount);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::int64_t count_;
    const std::int64_t maximum_;
};

}  // namespace platform::win32
