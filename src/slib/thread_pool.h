#pragma once
// slib::ThreadPool<slib::TaskPtr> runs shared tasks on a worker thread of its
// own ("Worker") and reports task failures to a log. It has exactly one
// worker, so its tasks run one at a time, in the order queued.

#include <cstdint>
#include <deque>
#include <vector>

#include "slib/log.h"
#include "slib/mutex.h"
#include "slib/semaphore.h"
#include "slib/task_queue.h"
#include "slib/thread.h"

namespace slib {

// Something that accepts items of type T for processing.
template <class T>
class Processor {
public:
    virtual ~Processor() = default;
    virtual void process(const T& item) = 0;
};

template <class T>
class ThreadPool;

template <>
class ThreadPool<TaskPtr> : public Processor<TaskPtr> {
public:
    class Worker : public Thread {
    public:
        explicit Worker(ThreadPool* pool) : Thread("Worker", 0), pool(pool) {}

    protected:
        void run() override;
        // One post per stopping worker wakes it from the pool's task wait.
        void wake() override { pool->taskSignal.post(); }

    private:
        ThreadPool* pool;
    };

    // Builds the pool and starts its worker before returning. `poolLog` is not
    // owned; it must outlive the pool and accept calls from the worker thread.
    // Throws OperatingSystemGetLastErrorException "A thread could not be
    // created." when the worker cannot start.
    explicit ThreadPool(Log* poolLog);
    // Stops and joins the worker, then drops the tasks that never ran.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a copy of the task pointer and returns at once; any thread.
    // Throws BadParameterException for an empty pointer, and BadStateException
    // when the worker has ended (its log threw), so that no task is accepted
    // that would never run.
    void process(const TaskPtr& task) override;

private:
    static constexpr std::size_t kWorkerCount = 1;

    Log* poolLog;
    Semaphore taskSignal;  // once per task added, once per worker at destruction
    Mutex queueMutex;      // guards tasks
    std::deque<TaskPtr> tasks;
    std::vector<Worker*> workers;  // owned
};

}  // namespace slib
