#pragma once
// slib::Mutex owns one unnamed mutex that the owning thread may take again
// (recursively), as a Win32 mutex allows. slib::MutexLock is the scoped lock
// through which every locked region is entered and left.

#include "platform/win32/sync_objects.h"

namespace slib {

class MutexLock;

class Mutex {
public:
    Mutex() = default;
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without time limit. The same thread may take it again and must then
    // release it as often.
    void lock() { object_.lock(); }
    void unlock() { object_.unlock(); }

private:
    platform::win32::MutexObject object_;
};

// Holds a Mutex from construction until unlock(), switchTo() or destruction.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : held(&mutex) { mutex.lock(); }
    ~MutexLock() {
        if (held)
            held->unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Releases the held mutex; the destructor then does nothing.
    void unlock() {
        if (held) {
            Mutex* m = held;
            held = nullptr;
            m->unlock();
        }
    }

    // Releases the held mutex, if any, then waits for `other` and holds it.
    void switchTo(Mutex& other) {
        unlock();
        other.lock();
        held = &other;
    }

    // The mutex currently held, or null.
    Mutex* heldMutex() const noexcept { return held; }

private:
    Mutex* held;
};

}  // namespace slib
