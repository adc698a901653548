// ctest-label: threads
#include "slib/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/threads.h"
#include "slib/exceptions.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A log that records its lines; optionally throws from log().
class RecordingLog : public slib::Log {
public:
    explicit RecordingLog(bool throws = false) : throws(throws) {}
    void log(const std::string& message, bool isError) override {
        {
            slib::MutexLock lock(mutex);
            lines.emplace_back(message, isError);
        }
        // Posted after the line is stored and before the throw, so a waiting test wakes and finds
        // the line even when the log fails.
        logged.post();
        if (throws)
            throw std::runtime_error("log is broken");
    }
    std::vector<std::pair<std::string, bool>> snapshot() {
        slib::MutexLock lock(mutex);
        return lines;
    }
    slib::Semaphore logged;

private:
    bool throws;
    slib::Mutex mutex;
    std::vector<std::pair<std::string, bool>> lines;
};

struct Journal {
    slib::Mutex mutex;
    std::vector<std::string> events;
    slib::Semaphore done;
    void add(const std::string& e) {
        slib::MutexLock lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> snapshot() {
        slib::MutexLock lock(mutex);
        return events;
    }
};

enum class Behaviour { Normal, ThrowStandard, ThrowInt };

// Journals its run together with the name of the thread it ran on, and its deletion. As in the
// queue tests, entered and gate let a test hold the worker inside run().
class PoolTask : public slib::Task {
public:
    PoolTask(Journal& journal, std::string id, Behaviour behaviour = Behaviour::Normal,
             slib::Semaphore* gate = nullptr, slib::Semaphore* entered = nullptr)
        : journal(journal), id(std::move(id)), behaviour(behaviour), gate(gate), entered(entered) {}
    ~PoolTask() override { journal.add("delete " + id); }
    void run() override {
        if (entered)
            entered->post();
        if (gate)
            gate->wait();
        // Asks the system for the name of the running thread. "Corvane Worker" has 14 bytes and so
        // fits the 15 that Linux keeps.
        std::ifstream comm("/proc/self/task/" + std::to_string(platform::win32::currentThreadId()) +
                           "/comm");
        std::string name;
        std::getline(comm, name);
        journal.add("run " + id + " on " + name);
        // Posted inside run() and before a throw, so it proves the run entry only. The task's
        // release and a log line about its failure come later and need their own waits.
        journal.done.post();
        if (behaviour == Behaviour::ThrowStandard)
            throw std::runtime_error("task " + id + " failed");
        if (behaviour == Behaviour::ThrowInt)
            throw 5;
    }

private:
    Journal& journal;
    std::string id;
    Behaviour behaviour;
    slib::Semaphore* gate;
    slib::Semaphore* entered;
};

using Events = std::vector<std::string>;

// The scheduler state letter of a thread of this process ('R', 'S', ...).
char threadState(std::int32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The thread name in parentheses may itself contain spaces or brackets, so the search is for
    // the last one. In "12 (a b) S 1" the state letter stands two places after it.
    const auto close = stat.rfind(')');
    // A thread that has ended leaves no file to read; the empty line then gives '?'.
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

TEST(ThreadPool, RunsSharedTasksInOrderOnItsWorker) {
    Journal journal;
    // Declared before the pool, which holds a pointer to it, so that it outlives the pool.
    RecordingLog log;
    {
        slib::ThreadPool<slib::TaskPtr> pool(&log);
        slib::TaskPtr kept(new PoolTask(journal, "kept"));
        pool.process(kept);
        pool.process(slib::TaskPtr(new PoolTask(journal, "dropped")));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(journal.done.tryWait(5000));
        // "dropped" was released by the worker after it ran; "kept" lives on.
        while (journal.snapshot().size() < 3)
            std::this_thread::yield();
        EXPECT_EQ(journal.snapshot(), (Events{"run kept on Corvane Worker",
                                              "run dropped on Corvane Worker", "delete dropped"}));
        // The journal does not show when the worker lets go of "kept", so poll until the test's
        // own reference is the last one.
        while (kept.useCount() != 1)
            std::this_thread::yield();
    }
    EXPECT_TRUE(log.snapshot().empty());
}

TEST(ThreadPool, TaskFailuresBecomeErrorLinesAndTheWorkerGoesOn) {
    Journal journal;
    RecordingLog log;
    slib::ThreadPool<slib::TaskPtr> pool(&log);
    pool.process(slib::TaskPtr(new PoolTask(journal, "A", Behaviour::ThrowStandard)));
    pool.process(slib::TaskPtr(new PoolTask(journal, "B", Behaviour::ThrowInt)));
    pool.process(slib::TaskPtr(new PoolTask(journal, "C")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(journal.done.tryWait(5000));
    // One wait for each failing task; done was posted before the throw and says nothing about the
    // log.
    ASSERT_TRUE(log.logged.tryWait(5000));
    ASSERT_TRUE(log.logged.tryWait(5000));
    using Line = std::pair<std::string, bool>;
    EXPECT_EQ(log.snapshot(), (std::vector<Line>{{"Exception in thread pool: task A failed", true},
                                                 {"Unknown exception in thread pool.", true}}));
}

TEST(ThreadPool, DestructionDropsTasksThatNeverRan) {
    Journal journal;
    RecordingLog log;
    slib::Semaphore gate, entered;
    // The test holds a second reference to this task. The pool must drop its own without deleting
    // the task, so no "delete waiting" is expected, whereas "unowned" has no other owner and must
    // be deleted.
    slib::TaskPtr waiting(new PoolTask(journal, "waiting"));
    auto* pool = new slib::ThreadPool<slib::TaskPtr>(&log);
    pool->process(slib::TaskPtr(new PoolTask(journal, "busy", Behaviour::Normal, &gate, &entered)));
    pool->process(waiting);
    pool->process(slib::TaskPtr(new PoolTask(journal, "unowned")));
    // With the worker held in the busy task, the other two are sure to be still waiting when the
    // destruction begins.
    entered.wait();
    // Zero means not yet known; thread ids are positive, so the first loop below ends once the
    // destroyer has stored its own.
    std::atomic<std::int32_t> destroyerTid{0};
    std::thread destroyer([pool, &destroyerTid] {
        destroyerTid = platform::win32::currentThreadId();
        delete pool;
    });
    // The destructor raises the stop request and then sleeps until the worker
    // ends; the gate opens once the destroying thread is asleep there.
    while (destroyerTid.load() == 0)
        std::this_thread::yield();
    while (threadState(destroyerTid.load()) != 'S')
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.post();
    destroyer.join();
    EXPECT_EQ(journal.snapshot(),
              (Events{"run busy on Corvane Worker", "delete busy", "delete unowned"}));
    // Back to the test's reference alone, so the pool kept none.
    EXPECT_EQ(waiting.useCount(), 1);
}

TEST(ThreadPool, DestroyingAfterTheWorkerEndedReturnsAtOnce) {
    Journal journal;
    // The failing task makes the worker call this log, and the log's own exception then escapes
    // from the worker.
    RecordingLog log(/*throws=*/true);
    CaptureStderr();
    {
        // The scope destroys the pool before the captured text is read; its destructor must return
        // although the worker has already ended.
        slib::ThreadPool<slib::TaskPtr> pool(&log);
        pool.process(slib::TaskPtr(new PoolTask(journal, "bad", Behaviour::ThrowStandard)));
        ASSERT_TRUE(log.logged.tryWait(5000));
        // The log's exception ends the worker; from then on the pool refuses
        // tasks instead of queuing them for nobody.
        for (;;) {
            try {
                // Tasks may still be accepted until the worker has ended. Each is a temporary, so
                // the test holds no reference whether it is taken or refused.
                pool.process(slib::TaskPtr(new PoolTask(journal, "late")));
            } catch (const slib::BadStateException& e) {
                EXPECT_STREQ(e.what(),
                             "The thread pool's worker has ended; the task was not queued.");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The task's own message went to the log, so only the log's exception appears here.
    EXPECT_EQ(GetCapturedStderr(), "Unhandled exception in thread: log is broken\n");
}

TEST(ThreadPool, EmptyTaskIsRefused) {
    RecordingLog log;
    slib::ThreadPool<slib::TaskPtr> pool(&log);
    // A default TaskPtr holds no task, so it must be refused on the caller's side before the
    // worker could try to run it.
    EXPECT_THROW(pool.process(slib::TaskPtr()), slib::BadParameterException);
}

TEST(ThreadPool, WorkerThatCannotStartMeansNoPool) {
    RecordingLog log;
    platform::win32::setThreadCreationFailure(12);
    try {
        // The constructor starts the worker, so the failure appears here. As the constructor
        // throws, no pool exists and its destructor does not run.
        slib::ThreadPool<slib::TaskPtr> pool(&log);
        ADD_FAILURE() << "pool built without a worker";
    } catch (const slib::OperatingSystemGetLastErrorException& e) {
        EXPECT_STREQ(e.what(), "A thread could not be created. [Error 12]");
    }
    // Reset, or threads started later in this process would be refused as well.
    platform::win32::setThreadCreationFailure(0);
}

}  // namespace
