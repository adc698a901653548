// ctest-label: threads
#include "slib/smart_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The virtual destructor lets a Derived be deleted through a Base pointer and makes the type
// polymorphic, as a dynamic cast needs. Only Base counts, so destroying one Derived adds exactly
// 1.
struct Base {
    static inline int destroyed = 0;
    virtual ~Base() { ++destroyed; }
};
struct Derived : Base {};
struct Other : Base {};

class SmartPtrTest : public ::testing::Test {
protected:
    // The count is static and survives from one test to the next, so every test has to start it at
    // 0.
    void SetUp() override { Base::destroyed = 0; }
};

using Ptr = slib::SmartPtr<Base>;

TEST_F(SmartPtrTest, SelfAssignmentAndEmptyAssignmentChangeNothing) {
    Ptr p(new Derived);
    Ptr& alias = p;
    // The alias makes this a true self-assignment. An assignment that released the old share
    // before taking the new one would destroy the object here, as the count is 1.
    p = alias;
    EXPECT_EQ(p.useCount(), 1);
    EXPECT_EQ(Base::destroyed, 0);

    Ptr a, b;
    a = b;
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.useCount(), 0);
}

// A type whose storage is never freed, so that two counters owning one object
// (the documented hazard) can be observed without undefined behaviour.
struct Pinned {
    static inline int deletes = 0;
    alignas(16) static inline unsigned char storage[16];
    // Every allocation yields the same static bytes, so only one Pinned may be in use at a time.
    static void* operator new(std::size_t) { return storage; }
    static void operator delete(void*) noexcept { ++deletes; }
    int value = 7;
};

TEST_F(SmartPtrTest, SameObjectThroughTwoCountersIsNotAssigned) {
    Pinned::deletes = 0;
    Pinned* raw = new Pinned;
    {
        slib::SmartPtr<Pinned> a(raw);
        slib::SmartPtr<Pinned> b(raw);
        // Both pointers hold the same address, and the assignment then leaves b on its own
        // counter. Joining a's counter would have given a count of 2.
        b = a;
        EXPECT_EQ(a.useCount(), 1);
        EXPECT_EQ(b.useCount(), 1);
        EXPECT_EQ(a.get(), b.get());
    }
    // Each counter was its own owner and released its share.
    EXPECT_EQ(Pinned::deletes, 2);
}

TEST_F(SmartPtrTest, AssignmentReleasesOldShareAndSharesNew) {
    Ptr a(new Derived);
    Ptr b(new Derived);
    Ptr c = b;
    // a was the sole owner of the first object, which is destroyed here, and the second object
    // then has a, b and c as owners, hence 3.
    a = b;
    EXPECT_EQ(Base::destroyed, 1);
    EXPECT_EQ(b.useCount(), 3);
    a.reset();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.useCount(), 2);
}

TEST_F(SmartPtrTest, NullRawPointerOwnsCounterAndDeletesNothing) {
    Ptr p(static_cast<Base*>(nullptr));
    // A null pointer passed explicitly still gets a counter, unlike a default-made pointer, whose
    // count is 0.
    EXPECT_EQ(p.useCount(), 1);
    Ptr q = p;
    EXPECT_EQ(p.useCount(), 2);
    q.reset();
    p.reset();
    EXPECT_EQ(Base::destroyed, 0);
}

TEST_F(SmartPtrTest, DynamicCast) {
    Ptr p(new Derived);
    // A failed cast gives an empty pointer with a count of 0 and takes no share of p, whereas the
    // successful cast below raises p's count to 2.
    auto wrong = slib::dynamicCast<Other>(p);
    EXPECT_TRUE(wrong.isNull());
    EXPECT_EQ(wrong.useCount(), 0);
    EXPECT_EQ(p.useCount(), 1);

    auto right = slib::dynamicCast<Derived>(p);
    ASSERT_FALSE(right.isNull());
    EXPECT_EQ(right.get(), p.get());
    EXPECT_EQ(p.useCount(), 2);

    Ptr empty;
    EXPECT_TRUE(slib::dynamicCast<Derived>(empty).isNull());
}

TEST_F(SmartPtrTest, UpcastOfNullObjectIsFullyEmpty) {
    slib::SmartPtr<Derived> d(static_cast<Derived*>(nullptr));
    // Converting to the base type does not share the counter of a null object: up has a count of 0
    // and d stays at 1. A plain copy of the same type would have shared it.
    Ptr up = d;
    EXPECT_TRUE(up.isNull());
    EXPECT_EQ(up.useCount(), 0);
    EXPECT_EQ(d.useCount(), 1);

    slib::SmartPtr<Derived> real(new Derived);
    Ptr shared = real;
    EXPECT_EQ(real.useCount(), 2);
    EXPECT_EQ(shared.get(), real.get());
}

TEST_F(SmartPtrTest, PlainCounterPolicy) {
    slib::SmartPtr<Base, slib::Counter> a(new Derived);
    {
        auto b = a;
        EXPECT_EQ(a.useCount(), 2);
        // The cast shares the counter under this policy too, so a, b and c make 3, and leaving the
        // block brings it back to 1.
        auto c = slib::dynamicCast<Derived>(b);
        EXPECT_EQ(a.useCount(), 3);
    }
    EXPECT_EQ(a.useCount(), 1);
    a.reset();
    EXPECT_EQ(Base::destroyed, 1);
}

TEST_F(SmartPtrTest, ContainersReleaseElements) {
    {
        std::vector<Ptr> v;
        v.push_back(Ptr(new Derived));
        v.push_back(v[0]);
        v.push_back(Ptr(new Derived));
        // The first object has two owners in the vector and the second has one, so removing the
        // last element destroys only the second.
        v.pop_back();
        EXPECT_EQ(Base::destroyed, 1);
    }
    EXPECT_EQ(Base::destroyed, 2);
}

TEST_F(SmartPtrTest, CopyElementAddsAnOwner) {
    std::vector<Ptr> v{Ptr(new Derived), Ptr(new Derived)};
    // Index 1 is the last valid one here. Index 2 equals the size and must throw instead of
    // reading past the end.
    Ptr second = slib::copyElement(v, 1);
    EXPECT_EQ(second.get(), v[1].get());
    EXPECT_EQ(v[1].useCount(), 2);
    EXPECT_EQ(v[0].useCount(), 1);
    EXPECT_THROW(slib::copyElement(v, 2), slib::BadParameterException);
}

struct Recorder {
    // The count is atomic because the last owner, and so the destructor, may be on any of the
    // threads.
    static inline std::atomic<int> destroyed{0};
    ~Recorder() { ++destroyed; }
};

TEST_F(SmartPtrTest, LastOfManyThreadsDestroysExactlyOnce) {
    for (int round = 0; round < 20; ++round) {
        Recorder::destroyed = 0;
        std::vector<std::thread> threads;
        {
            // This share ends with the block, before the joins, so the final release can fall to
            // the main thread or to any worker.
            slib::SmartPtr<Recorder> shared(new Recorder);
            for (int t = 0; t < 4; ++t) {
                // The copy is captured on the main thread, so each worker's share exists before
                // shared can go away. The lambda is mutable because it resets its own copy.
                threads.emplace_back([copy = shared]() mutable {
                    for (int i = 0; i < 200; ++i) {
                        slib::SmartPtr<Recorder> local = copy;
                        slib::SmartPtr<Recorder> other;
                        other = local;
                    }
                    copy.reset();
                });
            }
        }
        for (auto& t : threads)
            t.join();
        // Read only after all joins, when no share is left. Two destructions would give 2 and a
        // lost release 0.
        EXPECT_EQ(Recorder::destroyed.load(), 1);
    }
}

}  // namespace
