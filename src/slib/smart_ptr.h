#pragma once
// slib::SmartPtr: the shared-ownership pointer of the whole system. The number
// of owners lives in a separate heap counter shared by all pointers to one
// object; the last owner to let go deletes the object, then the counter.
//
// The counter policy chooses the arithmetic:
//   ThreadsafeCounter - atomic; for everything shared between threads.
//   Counter           - plain; every copy of one pointer stays on one thread.
// Several threads may copy and destroy their own SmartPtr values to one object
// at once (thread-safe policy). One SmartPtr value is not safe to assign on one
// thread while another reads it: owners guard such slots with their own mutex.
//
// The object is deleted through T*, so a hierarchy held through a base pointer
// needs a virtual destructor in the base.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "slib/exceptions.h"

namespace slib {

struct ThreadsafeCounter {
    static void increment(std::int32_t* count) noexcept {
        std::atomic_ref<std::int32_t>(*count).fetch_add(1, std::memory_order_relaxed);
    }
    // Returns the value before the decrement.
    static std::int32_t decrement(std::int32_t* count) noexcept {
        // acq_rel: the owner that deletes sees every write of the other owners.
        return std::atomic_ref<std::int32_t>(*count).fetch_sub(1, std::memory_order_acq_rel);
    }
    static std::int32_t read(const std::int32_t* count) noexcept {
        return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(count))
            .load(std::memory_order_relaxed);
    }
};

// Plain read-then-write arithmetic (no interlocked instruction). The accesses
// go through relaxed atomic loads and stores, which compile to ordinary moves,
// only so that g++ cannot follow the counter across owners and warn about a
// use after free on paths that never run.
struct Counter {
    static void increment(std::int32_t* count) noexcept { store(count, load(count) + 1); }
    static std::int32_t decrement(std::int32_t* count) noexcept {
        const std::int32_t before = load(count);
        store(count, before - 1);
        return before;
    }
    static std::int32_t read(const std::int32_t* count) noexcept {
        return load(const_cast<std::int32_t*>(count));
    }

private:
    static std::int32_t load(std::int32_t* count) noexcept {
        return std::atomic_ref<std::int32_t>(*count).load(std::memory_order_relaxed);
    }
    static void store(std::int32_t* count, std::int32_t value) noexcept {
        std::atomic_ref<std::int32_t>(*count).store(value, std::memory_order_relaxed);
    }
};

template <class T, class CounterPolicy = ThreadsafeCounter>
class SmartPtr {
public:
    using element_type = T;

    SmartPtr() noexcept = default;

    // Takes ownership of p. A counter is allocated even when p is null.
    explicit SmartPtr(T* p) : object(p) {
        try {
            count = new std::int32_t(1);
        } catch (...) {
            delete p;  // ownership was passed in: do not leak it
            throw;
        }
    }

    SmartPtr(const SmartPtr& other) noexcept : object(other.object), count(other.count) {
        if (count)
            CounterPolicy::increment(count);
    }

    // Upcast: a null source object gives an empty pointer (no counter shared).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U, CounterPolicy>& other) noexcept {
        if (other.object) {
            object = other.object;
            count = other.count;
            if (count)
                CounterPolicy::increment(count);
        }
    }

    // Nothing happens when both hold the same object (this covers
    // self-assignment, two empty pointers and one object under two counters).
    SmartPtr& operator=(const SmartPtr& other) noexcept {
        if (object == other.object)
            return *this;
        release();
        object = other.object;
        count = other.count;
        if (count)
            CounterPolicy::increment(count);
        return *this;
    }

    ~SmartPtr() { release(); }

    void reset() noexcept {
        release();
        object = nullptr;
        count = nullptr;
    }

    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    T* get() const noexcept { return object; }
    bool isNull() const noexcept { return object == nullptr; }
    explicit operator bool() const noexcept { return object != nullptr; }

    // Owners sharing the counter (0 for an empty pointer). For diagnostics and
    // tests; another thread may change it at any moment.
    std::int32_t useCount() const noexcept { return count ? CounterPolicy::read(count) : 0; }

    template <class U>
    bool operator==(const SmartPtr<U, CounterPolicy>& other) const noexcept {
        return object == other.get();
    }

private:
    template <class, class>
    friend class SmartPtr;
    template <class U, class V, class P>
    friend SmartPtr<U, P> dynamicCast(const SmartPtr<V, P>& source) noexcept;

    void release() noexcept {
        if (count && CounterPolicy::decrement(count) == 1) {
            delete object;
            delete count;
        }
    }

    T* object = nullptr;
    std::int32_t* count = nullptr;  // null in an empty pointer
};

// Run-time checked downcast. A null result (wrong class or empty source) gives
// an empty pointer and leaves the source's counter alone.
template <class U, class V, class P>
SmartPtr<U, P> dynamicCast(const SmartPtr<V, P>& source) noexcept {
    SmartPtr<U, P> result;
    U* cast = dynamic_cast<U*>(source.object);
    if (cast) {
        result.object = cast;
        result.count = source.count;
        if (result.count)
            P::increment(result.count);
    }
    return result;
}

// A copy (one more owner) of element i of a vector of shared pointers. Throws
// BadParameterException when i is not an index of the vector.
template <class T, class P>
SmartPtr<T, P> copyElement(const std::vector<SmartPtr<T, P>>& elements, std::size_t i) {
    if (i >= elements.size())
        throw BadParameterException("Element index " + std::to_string(i) + " is out of range for " +
                                    std::to_string(elements.size()) + " elements.");
    return elements[i];
}

}  // namespace slib
