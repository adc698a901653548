// ctest-label: threads
#include "slib/mutex.h"
#include "slib/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The mutex is recursive: a second lock by the owning thread succeeds, and the inner lock's end
// gives back just one of the two holds.
TEST(Mutex, OneThreadTakesItTwiceWithoutHanging) {
    slib::Mutex mutex;
    slib::MutexLock outer(mutex);
    {
        slib::MutexLock inner(mutex);
        EXPECT_EQ(inner.heldMutex(), &mutex);
    }
    // Still held once: another thread must not get it.
    std::atomic<bool> got{false};
    std::thread other([&] {
        slib::MutexLock lock(mutex);
        got = true;
    });
    // Gives the other thread time to run into the held mutex, so that the check below means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    // Must precede the join: the other thread can't finish until this last hold is gone.
    outer.unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(MutexLock, UnlockAndSwitchTo) {
    slib::Mutex a, b;
    slib::MutexLock lock(a);
    lock.switchTo(b);
    EXPECT_EQ(lock.heldMutex(), &b);
    // a is free now: another thread takes it at once.
    std::thread([&] { slib::MutexLock l(a); }).join();
    // After an unlock the lock object holds nothing but stays usable, as the later switchTo shows.
    lock.unlock();
    EXPECT_EQ(lock.heldMutex(), nullptr);
    std::thread([&] { slib::MutexLock l(b); }).join();
    // switchTo with nothing held just takes the other mutex.
    lock.switchTo(a);
    EXPECT_EQ(lock.heldMutex(), &a);
}

TEST(MutexLock, CountsConcurrentIncrementsExactly) {
    slib::Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                slib::MutexLock lock(mutex);
                // The counter is a plain long, so only the mutex keeps increments from being lost:
                // 4 threads times 10000 make 40000.
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Semaphore, CountsPostsAndWakesWaiters) {
    slib::Semaphore sem;
    EXPECT_FALSE(sem.tryWait(0));
    EXPECT_TRUE(sem.post(2));
    EXPECT_TRUE(sem.tryWait(0));
    EXPECT_TRUE(sem.tryWait(0));
    EXPECT_FALSE(sem.tryWait(0));

    std::thread waiter([&] { sem.wait(); });
    // Whether this post comes before or after the thread reaches wait, the wait uses it up,
    // leaving the count at zero.
    sem.post();
    waiter.join();
    EXPECT_FALSE(sem.tryWait(0));
}

TEST(Semaphore, RefusesToPassTheMaximum) {
    slib::Semaphore sem;
    EXPECT_TRUE(sem.post(slib::Semaphore::kMaximumCount));
    EXPECT_FALSE(sem.post(1));
    // At the maximum even a post of zero is refused; taking one unit makes room for one again.
    EXPECT_FALSE(sem.post(0));
    EXPECT_TRUE(sem.tryWait(0));
    EXPECT_TRUE(sem.post(1));
}

}  // namespace
