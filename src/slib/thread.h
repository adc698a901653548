#pragma once
// slib::Thread: the base of every thread the system starts. A thread has a
// name, a priority class, a start that returns only once the new thread runs,
// and a join that doubles as the stop request: the body (run) must return soon
// after stopRequested() becomes true. There is no separate stop flag.
//
// Priority classes: 0 normal (no change), 1 below normal, 2 above normal,
// 3 highest, 4 time-critical. Any other value leaves the thread at normal
// priority after printing "Failed to set thread priority." on stderr; so does
// a priority the system refuses. See platform/win32/threads.h for the mapping.
//
// A derived class joins its thread in its own destructor: the base destructor
// neither stops nor joins.

#include <atomic>
#include <cstdint>
#include <string>

#include "slib/mutex.h"
#include "slib/semaphore.h"

namespace slib {

class Thread {
public:
    Thread(std::string name, std::uint32_t priorityClass);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread and returns once it runs. Called at most once. Throws
    // OperatingSystemGetLastErrorException "A thread could not be created."
    // (the object is idle again then).
    void start();

    // Requests the stop and waits until the body has ended. Any number of
    // threads may join at once; a join on an idle thread returns at once.
    // Throws BadStateException when called on the thread itself, which could
    // never return.
    void join();

    // The two halves of join. requestStop raises the stop request (and calls
    // wake) and returns true when the thread was running: the caller then owes
    // one awaitEnd().
    bool requestStop();
    void awaitEnd() { finishedSignal.wait(); }
    // As awaitEnd, but gives up after timeoutMs milliseconds; true when ended.
    // After a false result the caller still owes one awaitEnd.
    bool awaitEnd(std::uint32_t timeoutMs) { return finishedSignal.tryWait(timeoutMs); }

    const std::string& getName() const noexcept { return name; }
    std::uint32_t getPriorityClass() const noexcept { return priorityClass; }
    bool isRunning();
    // True on the thread that runs this object's body.
    bool isCurrentThread() const noexcept;

protected:
    // The thread body, on the new thread.
    virtual void run() = 0;
    // True once a join has asked the body to return.
    bool stopRequested() const noexcept { return joinerCount.load() != 0; }
    // Called by join and requestStop right after they raise the stop request,
    // on the joining thread. A body that sleeps on a semaphore of its owner
    // posts it here so that it sees the request; without this a plain join of
    // such a thread would wait forever.
    virtual void wake() {}

    std::string name;
    std::uint32_t priorityClass;
    Mutex mutex;  // guards running and joinerCount
    bool running = false;
    std::atomic<std::int32_t> joinerCount{0};
    Semaphore startedSignal;
    Semaphore finishedSignal;

private:
    static void entry(void* self);
    std::atomic<std::int32_t> systemThreadId{0};
};

// Names the calling thread for debuggers and tools (ps, top, /proc). The
// system keeps at most 15 bytes of it.
void setThreadName(const std::string& name);

}  // namespace slib
