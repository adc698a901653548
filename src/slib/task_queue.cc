#include "slib/task_queue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "slib/exceptions.h"

namespace slib {

Task::~Task() = default;

TaskQueue::TaskQueue() : Thread("TaskQueue", 0) {}

TaskQueue::~TaskQueue() { shutdown(kWaitForever); }

void TaskQueue::enqueue(Task* task) {
    if (!tryEnqueue(task))
        throw BadStateException("The task queue has been shut down; the task was not queued.");
}

bool TaskQueue::tryEnqueue(Task* task) {
    if (task == nullptr)
        throw BadParameterException("A null task cannot be queued.");
    MutexLock lock(queueMutex);
    if (stopping)
        return false;
    if (!started) {
        // The thread does not take queueMutex before it has signalled its
        // start, so starting it under the lock cannot deadlock.
        started = true;
        try {
            start();
        } catch (...) {
            // Let the next enqueue try again instead of queuing tasks that no
            // thread will ever run.
            started = false;
            throw;
        }
    } else if (!isRunning()) {
        throw BadStateException("The task queue's thread has ended; the task was not queued.");
    }
    tasks.push_back(task);
    lock.unlock();
    taskSignal.post();
    return true;
}

void TaskQueue::run() {
    while (!stopRequested()) {
        taskSignal.wait();
        MutexLock lock(queueMutex);
        if (stopping)
            return;
        if (tasks.empty())
            continue;
        Task* task = tasks.front();
        tasks.pop_front();
        lock.unlock();

        // Whatever a task throws is reported and the queue goes on: one failing
        // callback must not silence every later one.
        try {
            task->run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Failed to perform queued task: %s\n", e.what());
            std::fflush(stderr);
        } catch (...) {
            std::fputs("Failed to perform queued task: unknown exception.\n", stderr);
            std::fflush(stderr);
        }
        delete task;
    }
}

bool TaskQueue::shutdown(std::uint32_t timeoutMs) {
    bool mustWait = false;
    {
        MutexLock lock(queueMutex);
        stopping = true;
        if (!endPending && requestStop())  // also wakes the loop
            endPending = true;
        mustWait = endPending;
        lock.unlock();
    }

    bool ended = !mustWait;
    if (mustWait && !isCurrentThread()) {
        if (timeoutMs == kWaitForever) {
            awaitEnd();
            ended = true;
        } else {
            ended = awaitEnd(timeoutMs);
        }
    }

    std::deque<Task*> unrun;
    {
        MutexLock lock(queueMutex);
        if (ended)
            endPending = false;
        unrun.swap(tasks);
        lock.unlock();
    }
    for (Task* task : unrun)
        delete task;
    return ended;
}

namespace {

// How long process exit waits for a task that is still running.
constexpr std::uint32_t kExitWaitMs = 1000;

void shutdownGlobalTaskQueue() { globalTaskQueue().shutdown(kExitWaitMs); }

}  // namespace

TaskQueue& globalTaskQueue() {
    // Never destroyed: static destructors run at exit while other threads (and
    // this queue's own thread) may still post to it or run its tasks.
    static TaskQueue* const queue = [] {
        auto* q = new TaskQueue();
        std::atexit(&shutdownGlobalTaskQueue);
        return q;
    }();
    return *queue;
}

}  // namespace slib
