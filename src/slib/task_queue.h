#pragma once
// slib::TaskQueue runs tasks one after another, in the order they were posted,
// on one thread of its own ("TaskQueue") that starts with the first task. The
// rendering engine posts its foldback events to the process-wide queue so that
// application callbacks never run on the render thread.

#include <cstdint>
#include <deque>

#include "slib/mutex.h"
#include "slib/semaphore.h"
#include "slib/smart_ptr.h"
#include "slib/thread.h"

namespace slib {

// A unit of work, created on the heap.
class Task {
public:
    virtual ~Task();
    virtual void run() = 0;
};

using TaskPtr = SmartPtr<Task, ThreadsafeCounter>;

class TaskQueue : public Thread {
public:
    // Wait argument of shutdown: no time limit.
    static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

    TaskQueue();
    // Stops the thread (after the task it is running, if any), then deletes the
    // waiting tasks without running them.
    ~TaskQueue() override;

    // Posts a heap task and takes ownership of it once queued; returns at once.
    // Callable from any thread, also from a running task. The first call starts
    // the thread. Throws, leaving the task with the caller:
    //  - OperatingSystemGetLastErrorException "A thread could not be created."
    //    when the thread cannot start (the next enqueue tries again);
    //  - BadStateException when the queue has been shut down;
    //  - BadParameterException for a null task.
    void enqueue(Task* task);

    // As enqueue, but a queue that has been shut down (the process is
    // exiting) refuses the task quietly: false, and the task stays with the
    // caller. For posts that may come from threads still running while the
    // exit handlers run, where nothing would ever run the task.
    bool tryEnqueue(Task* task);

    // Refuses further tasks, asks the thread to stop, waits for it at most
    // timeoutMs milliseconds (never when called on the queue's own thread), then
    // deletes the tasks that never ran. True when the thread has ended (or never
    // started). May be called again; the destructor calls it without time limit.
    bool shutdown(std::uint32_t timeoutMs);

protected:
    void run() override;
    void wake() override { taskSignal.post(); }

private:
    Mutex queueMutex;      // guards started, tasks, stopping and endPending
    Semaphore taskSignal;  // posted once per task added
    bool started = false;
    std::deque<Task*> tasks;  // oldest first; owned
    bool stopping = false;    // shut down: no task is taken or accepted
    bool endPending = false;  // a stop was requested and its end not yet seen
};

// The one task queue of the process. Created idle on first use and never
// destroyed: at process exit (or when the library is unloaded) it is shut
// down with a bounded wait, and the tasks that never ran are deleted.
TaskQueue& globalTaskQueue();

}  // namespace slib
