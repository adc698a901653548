#include "slib/thread.h"

#include <cstdio>
#include <exception>

#include "platform/win32/threads.h"
#include "slib/exceptions.h"

namespace slib {

namespace {

// Applies a priority class to the calling thread; false when the class has no
// mapping or the system refused it.
bool applyPriorityClass(std::uint32_t priorityClass) {
    using namespace platform::win32;
    switch (priorityClass) {
    case 0:
        return true;  // left at the default: no call is made
    case 1:
        return setCurrentThreadPriority(kThreadPriorityBelowNormal);
    case 2:
        return setCurrentThreadPriority(kThreadPriorityAboveNormal);
    case 3:
        return setCurrentThreadPriority(kThreadPriorityHighest);
    case 4:
        return setCurrentThreadPriority(kThreadPriorityTimeCritical);
    default:
        return false;
    }
}

}  // namespace

Thread::Thread(std::string name, std::uint32_t priorityClass)
    : name(std::move(name)), priorityClass(priorityClass) {}

Thread::~Thread() = default;

void Thread::start() {
    {
        MutexLock lock(mutex);
        running = true;
        lock.unlock();
    }
    if (!platform::win32::createThread(&Thread::entry, this)) {
        MutexLock lock(mutex);
        running = false;
        throw OperatingSystemGetLastErrorException("A thread could not be created.");
    }
    startedSignal.wait();
}

// The priority is set here, on the new thread, before start() returns: Linux
// sets nice values per thread from inside it, and the effect for the caller is
// the same as setting it from outside before the thread is released.
void Thread::entry(void* raw) {
    Thread* self = static_cast<Thread*>(raw);
    self->systemThreadId = platform::win32::currentThreadId();
    setThreadName("Corvane " + self->name);
    if (!applyPriorityClass(self->priorityClass)) {
        std::fputs("Failed to set thread priority.\n", stderr);
        std::fflush(stderr);
    }
    self->startedSignal.post();

    try {
        self->run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in thread: %s\n", e.what());
        std::fflush(stderr);
    } catch (...) {
        std::fputs("Unknown unhandled exception in thread.\n", stderr);
        std::fflush(stderr);
    }

    std::int32_t joiners = 0;
    {
        MutexLock lock(self->mutex);
        self->running = false;
        joiners = self->joinerCount.exchange(0);
        lock.unlock();
    }
    // With no joiner the object may be gone from here on; with joiners it lives
    // until they are released, which one post does for all of them at once.
    if (joiners > 0)
        self->finishedSignal.post(joiners);
}

bool Thread::requestStop() {
    MutexLock lock(mutex);
    if (!running)
        return false;
    joinerCount.fetch_add(1);
    lock.unlock();
    wake();
    return true;
}

void Thread::join() {
    MutexLock lock(mutex);
    if (!running)
        return;
    if (isCurrentThread())
        throw BadStateException("Thread '" + name +
                                "' tried to join itself; the join would never return.");
    joinerCount.fetch_add(1);
    lock.unlock();
    wake();
    finishedSignal.wait();
}

bool Thread::isRunning() {
    MutexLock lock(mutex);
    return running;
}

bool Thread::isCurrentThread() const noexcept {
    const std::int32_t id = systemThreadId.load();
    return id != 0 && id == platform::win32::currentThreadId();
}

void setThreadName(const std::string& name) { platform::win32::setCurrentThreadName(name.c_str()); }

}  // namespace slib
