// ctest-label: threads
#include "platform/win32/sync_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/last_error.h"

namespace {

using namespace platform::win32;

TEST(SemaphoreObject, ReleaseBeyondMaximumFailsAndChangesNothing) {
    SemaphoreObject sem(1, 2);
    setLastError(0);
    // One plus two would exceed the maximum of two. The release is refused whole, not cut to fit,
    // so the count stays at one and the next release still succeeds.
    EXPECT_FALSE(sem.release(2));
    EXPECT_EQ(getLastError(), kErrorTooManyPosts);
    EXPECT_TRUE(sem.release(1));
    EXPECT_TRUE(sem.tryWait(0));
    EXPECT_TRUE(sem.tryWait(0));
    EXPECT_FALSE(sem.tryWait(0));
}

TEST(SemaphoreObject, ReleaseWakesEveryWaiterItCounts) {
    SemaphoreObject sem(0, 10);
    std::atomic<int> woke{0};
    std::thread a([&] {
        sem.wait();
        ++woke;
    });
    std::thread b([&] {
        sem.wait();
        ++woke;
    });
    // The threads may not be waiting yet; the count keeps both units for them, so the order does
    // not matter.
    EXPECT_TRUE(sem.release(2));
    a.join();
    b.join();
    EXPECT_EQ(woke.load(), 2);
    EXPECT_FALSE(sem.tryWait(0));
}

TEST(MutexObject, IsRecursiveAndExclusive) {
    MutexObject mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());  // the owner takes it again
    mutex.unlock();
    std::atomic<bool> other{true};
    // After two locks and one unlock the main thread still owns the mutex, so another thread must
    // be refused.
    std::thread([&] { other = mutex.tryLock(); }).join();
    EXPECT_FALSE(other.load());
    mutex.unlock();
    std::thread([&] {
        other = mutex.tryLock();
        if (other)
            mutex.unlock();
    }).join();
    EXPECT_TRUE(other.load());
}

}  // namespace
