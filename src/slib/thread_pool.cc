/*
 * Runs queued tasks on one worker thread. process appends to the shared queue under queueMutex and
 * then posts taskSignal; Worker::run waits for that signal, takes the oldest task and runs it. The
 * destructor raises the stop request, waits for the worker, and only then frees it and empties the
 * queue.
 */
#include "slib/thread_pool.h"

#include <exception>
#include <string>

#include "slib/exceptions.h"

namespace slib {

ThreadPool<TaskPtr>::ThreadPool(Log* poolLog) : poolLog(poolLog) {
    try {
        for (std::size_t i = 0; i < kWorkerCount; ++i) {
            // The empty slot comes first, so a failing new leaves only a null for the handler to
            // delete, and a failing push_back leaks no worker.
            workers.push_back(nullptr);
            workers.back() = new Worker(this);
        }
        workers.front()->start();
    } catch (...) {
        for (Worker* worker : workers)
            delete worker;
        throw;
    }
}

ThreadPool<TaskPtr>::~ThreadPool() {
    // requestStop posts taskSignal once per running worker (Worker::wake).
    std::vector<Worker*> waitFor;
    for (Worker* worker : workers)
        if (worker->requestStop())
            waitFor.push_back(worker);
    for (Worker* worker : waitFor)
        worker->awaitEnd();
    for (Worker* worker : workers)
        delete worker;
    workers.clear();

    std::deque<TaskPtr> unrun;
    {
        MutexLock lock(queueMutex);
        unrun.swap(tasks);
        lock.unlock();
    }
    // unrun releases its shares here, outside the lock.
}

void ThreadPool<TaskPtr>::process(const TaskPtr& task) {
    if (task.isNull())
        throw BadParameterException("An empty task cannot be processed.");
    if (!workers.front()->isRunning())
        throw BadStateException("The thread pool's worker has ended; the task was not queued.");
    MutexLock lock(queueMutex);
    tasks.push_back(task);
    lock.unlock();
    taskSignal.post();
}

void ThreadPool<TaskPtr>::Worker::run() {
    for (;;) {
        pool->taskSignal.wait();
        // The stop check precedes the queue, so a stop leaves the tasks still queued unrun.
        if (stopRequested())
            return;
        TaskPtr task;
        {
            MutexLock lock(pool->queueMutex);
            if (pool->tasks.empty())
                continue;
            task = pool->tasks.front();
            pool->tasks.pop_front();
            lock.unlock();
        }
        // An exception ends only this task; one thrown by the log itself leaves the loop and ends
        // the worker.
        try {
            task->run();
        } catch (const std::exception& e) {
            pool->poolLog->log(std::string("Exception in thread pool: ") + e.what(), true);
        } catch (...) {
            pool->poolLog->log("Unknown exception in thread pool.", true);
        }
    }
}

}  // namespace slib
