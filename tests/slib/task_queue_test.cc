// ctest-label: threads
#include "slib/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/threads.h"
#include "slib/exceptions.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Shared record of what the tasks did, in order.
struct Journal {
    // Held by add() and snapshot(), as the queue's thread writes events while the test reads them.
    slib::Mutex mutex;
    std::vector<std::string> events;
    slib::Semaphore deleted;  // posted by every task destructor

    void add(const std::string& event) {
        slib::MutexLock lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> snapshot() {
        slib::MutexLock lock(mutex);
        return events;
    }
    // Takes one post per deleted task and waits at most 5000 ms for each, so a lost task fails the
    // test instead of hanging it. The assertion returns only from this helper; the calling test
    // goes on to its own checks.
    void awaitDeletes(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(deleted.tryWait(5000)) << "task " << i << " was never deleted";
    }
};

enum class Behaviour { Normal, ThrowStandard, ThrowInt };

// Writes its run and its deletion to one journal, so a single list shows both order and ownership.
// The two optional semaphores let a test hold the queue's thread inside run(). The journal and the
// semaphores must outlive the task, which keeps only references and pointers to them.
class RecordingTask : public slib::Task {
public:
    RecordingTask(Journal& journal, std::string id, Behaviour behaviour = Behaviour::Normal,
                  slib::Semaphore* gate = nullptr, slib::Semaphore* entered = nullptr)
        : journal(journal), id(std::move(id)), behaviour(behaviour), gate(gate), entered(entered) {}
    ~RecordingTask() override {
        // The entry goes in before the post, so a test that wakes from awaitDeletes() finds it in
        // its snapshot.
        journal.add("delete " + id);
        journal.deleted.post();
    }
    void run() override {
        // Posted ahead of the gate: once a test has taken this, the task is running and no longer
        // waiting in the queue.
        if (entered)
            entered->post();
        if (gate)
            gate->wait();
        // Recorded after the gate and before a throw, so a blocked task has no run entry yet,
        // while a failing one still leaves its entry.
        journal.add("run " + id);
        if (behaviour == Behaviour::ThrowStandard)
            throw std::runtime_error("task " + id + " failed");
        if (behaviour == Behaviour::ThrowInt)
            throw 7;
    }

private:
    Journal& journal;
    std::string id;
    Behaviour behaviour;
    slib::Semaphore* gate;
    slib::Semaphore* entered;
};

using Events = std::vector<std::string>;

// Expecting "delete 1" ahead of "run 2" pins down that a finished task is deleted before the next
// one starts, not in a batch at the end.
TEST(TaskQueue, RunsTasksInOrderAndDeletesEachAfterItRan) {
    Journal journal;
    slib::TaskQueue queue;
    for (const char* id : {"1", "2", "3"})
        queue.enqueue(new RecordingTask(journal, id));
    journal.awaitDeletes(3);
    EXPECT_EQ(journal.snapshot(),
              (Events{"run 1", "delete 1", "run 2", "delete 2", "run 3", "delete 3"}));
}

TEST(TaskQueue, ThrowingTasksAreReportedAndTheQueueGoesOn) {
    Journal journal;
    CaptureStderr();
    {
        // The inner scope destroys the queue before the captured text is read, so both error lines
        // must be written by then.
        slib::TaskQueue queue;
        queue.enqueue(new RecordingTask(journal, "A", Behaviour::ThrowStandard));
        queue.enqueue(new RecordingTask(journal, "B", Behaviour::ThrowInt));
        queue.enqueue(new RecordingTask(journal, "C"));
        journal.awaitDeletes(3);
    }
    EXPECT_EQ(GetCapturedStderr(),
              "Failed to perform queued task: task A failed\n"
              "Failed to perform queued task: unknown exception.\n");
    EXPECT_EQ(journal.snapshot(),
              (Events{"run A", "delete A", "run B", "delete B", "run C", "delete C"}));
}

// How many probes are accepted depends on timing, so their entries have to go before a list can be
// compared exactly.
Events withoutProbes(const Events& events) {
    Events kept;
    for (const auto& e : events)
        if (e.find("probe") == std::string::npos)
            kept.push_back(e);
    return kept;
}

TEST(TaskQueue, DestroyingWhileTasksWaitDeletesThemUnrun) {
    Journal journal;
    slib::Semaphore gate, entered;
    auto* queue = new slib::TaskQueue();
    queue->enqueue(new RecordingTask(journal, "busy", Behaviour::Normal, &gate, &entered));
    queue->enqueue(new RecordingTask(journal, "w1"));
    queue->enqueue(new RecordingTask(journal, "w2"));
    // From here on the busy task blocks the queue's thread, so w1 and w2 cannot start before the
    // gate opens.
    entered.wait();

    // The destructor waits for the busy task; the gate opens only once the
    // destruction has begun, which shows as the queue refusing new tasks.
    std::thread destroyer([queue] { delete queue; });
    for (;;) {
        // The unique_ptr still owns the probe when enqueue() throws, and deletes it as the loop is
        // left.
        auto probe = std::make_unique<RecordingTask>(journal, "probe");
        try {
            queue->enqueue(probe.get());
            probe.release();  // accepted before the destruction began
        } catch (const slib::BadStateException& e) {
            EXPECT_STREQ(e.what(), "The task queue has been shut down; the task was not queued.");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must come after the loop: the closed gate keeps the destructor from finishing, so the queue
    // object still exists for the enqueue() calls above.
    gate.post();
    destroyer.join();
    const Events events = journal.snapshot();
    // The waiting tasks go after the busy one has ended and have no run entries.
    EXPECT_EQ(withoutProbes(events), (Events{"run busy", "delete busy", "delete w1", "delete w2"}));
    // An accepted probe stood behind the busy task, so it may be deleted but must not have run.
    for (const auto& e : events)
        EXPECT_NE(e, "run probe");
}

TEST(TaskQueue, ShutdownWithTimeoutDeletesWaitingTasksAndRefusesNewOnes) {
    Journal journal;
    slib::Semaphore gate, entered;
    slib::TaskQueue queue;
    queue.enqueue(new RecordingTask(journal, "busy", Behaviour::Normal, &gate, &entered));
    queue.enqueue(new RecordingTask(journal, "waiting"));
    entered.wait();
    // The busy task holds the thread, so the bounded wait gives up.
    EXPECT_FALSE(queue.shutdown(10));
    // The waiting task is already deleted when shutdown() returns false, while the busy one is
    // still at its gate and has written nothing.
    EXPECT_EQ(journal.snapshot(), (Events{"delete waiting"}));

    // Lives on the stack, so neither refusal may delete it.
    RecordingTask refused(journal, "refused");
    EXPECT_THROW(queue.enqueue(&refused), slib::BadStateException);
    EXPECT_FALSE(queue.tryEnqueue(&refused));  // quietly, and the task stays ours

    gate.post();
    // A second shutdown after one that timed out is allowed; with the gate open it waits until the
    // busy task is finished and deleted.
    EXPECT_TRUE(queue.shutdown(slib::TaskQueue::kWaitForever));
    EXPECT_EQ(journal.snapshot(), (Events{"delete waiting", "run busy", "delete busy"}));
}

TEST(TaskQueue, DestroyingBeforeAnyEnqueueStartsNoThread) {
    slib::TaskQueue queue;
    EXPECT_FALSE(queue.isRunning());
    // With no thread there is nothing to wait for, so even a zero timeout succeeds.
    EXPECT_TRUE(queue.shutdown(0));
    EXPECT_FALSE(queue.isRunning());
}

TEST(TaskQueue, RefusedThreadLeavesTaskWithCallerAndNextEnqueueTriesAgain) {
    Journal journal;
    slib::TaskQueue queue;
    auto task = std::make_unique<RecordingTask>(journal, "t");
    platform::win32::setThreadCreationFailure(11);
    // The same pointer is offered twice, so a failed enqueue() must leave nothing of it in the
    // queue. A leftover entry would show up below as a second run.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            queue.enqueue(task.get());
            ADD_FAILURE() << "enqueue reported success without a thread";
        } catch (const slib::OperatingSystemGetLastErrorException& e) {
            EXPECT_STREQ(e.what(), "A thread could not be created. [Error 11]");
        }
    }
    platform::win32::setThreadCreationFailure(0);
    // Neither run nor deleted: the task still belongs to the unique_ptr, which can hand it over
    // below.
    EXPECT_TRUE(journal.snapshot().empty());
    queue.enqueue(task.release());
    journal.awaitDeletes(1);
    EXPECT_EQ(journal.snapshot(), (Events{"run t", "delete t"}));
}

TEST(TaskQueue, QueueWhoseThreadWasJoinedRefusesTasks) {
    Journal journal;
    slib::TaskQueue queue;
    queue.enqueue(new RecordingTask(journal, "first"));
    // Waiting first makes sure the task is finished, so the result does not depend on what join()
    // does with waiting tasks.
    journal.awaitDeletes(1);
    queue.join();  // a join is a stop request: the thread ends for good
    // Destroyed before the queue, being declared after it, so the queue must not keep a pointer to
    // it.
    RecordingTask late(journal, "late");
    try {
        queue.enqueue(&late);
        ADD_FAILURE() << "enqueue reported success with no thread to run the task";
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), "The task queue's thread has ended; the task was not queued.");
    }
}

TEST(TaskQueue, NullTaskIsRefused) {
    slib::TaskQueue queue;
    EXPECT_THROW(queue.enqueue(nullptr), slib::BadParameterException);
    // The null check has to come before the thread is started.
    EXPECT_FALSE(queue.isRunning());
}

// A task that posts a follow-up task to the queue it runs on.
class ChainTask : public slib::Task {
public:
    // The count is of tasks still to follow, so starting with 2 gives three tasks: 2, 1 and 0.
    ChainTask(slib::TaskQueue& queue, Journal& journal, int remaining)
        : queue(queue), journal(journal), remaining(remaining) {}
    ~ChainTask() override { journal.deleted.post(); }
    void run() override {
        journal.add("chain " + std::to_string(remaining));
        // Called on the queue's own thread while this task still runs; a queue that held a
        // non-recursive lock across run() would deadlock here.
        if (remaining > 0)
            queue.enqueue(new ChainTask(queue, journal, remaining - 1));
    }

private:
    slib::TaskQueue& queue;
    Journal& journal;
    int remaining;
};

TEST(TaskQueue, ATaskMayPostFurtherTasks) {
    Journal journal;
    slib::TaskQueue queue;
    queue.enqueue(new ChainTask(queue, journal, 2));
    journal.awaitDeletes(3);
    EXPECT_EQ(journal.snapshot(), (Events{"chain 2", "chain 1", "chain 0"}));
}

TEST(GlobalTaskQueue, IsOneIdleQueueThatRunsTasks) {
    slib::TaskQueue& queue = slib::globalTaskQueue();
    EXPECT_EQ(&queue, &slib::globalTaskQueue());
    EXPECT_EQ(queue.getName(), "TaskQueue");
    static bool firstUse = true;  // --gtest_repeat reuses the process-wide queue
    if (firstUse) {
        EXPECT_FALSE(queue.isRunning());
    }
    firstUse = false;
    Journal journal;
    queue.enqueue(new RecordingTask(journal, "g"));
    // The queue lives on after this test, so the task must be gone before the local journal is
    // destroyed.
    journal.awaitDeletes(1);
    EXPECT_EQ(journal.snapshot(), (Events{"run g", "delete g"}));
    EXPECT_TRUE(queue.isRunning());
}

// Reports its deletion on stderr instead of in a journal, because the death test runs it in a
// child process and can match only the exit code and the stderr text.
class LoudTask : public slib::Task {
public:
    LoudTask(const char* text, slib::Semaphore* gate, slib::Semaphore* entered)
        : text(text), gate(gate), entered(entered) {}
    ~LoudTask() override { std::fprintf(stderr, "deleted %s\n", text); }
    void run() override {
        if (entered)
            entered->post();
        if (gate)
            gate->wait();
    }

private:
    const char* text;
    slib::Semaphore* gate;
    slib::Semaphore* entered;
};

// At exit the process-wide queue must neither hang on a task that never ends
// nor forget the tasks still waiting.
TEST(GlobalTaskQueueDeathTest, ProcessExitDoesNotHangAndDeletesWaitingTasks) {
    // This style runs the test binary afresh for the child, so the child does not inherit a copy
    // of a process that already had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Never destroyed: the stuck task still waits on it during exit.
            auto* never = new slib::Semaphore;
            auto* entered = new slib::Semaphore;
            slib::globalTaskQueue().enqueue(new LoudTask("stuck", never, entered));
            slib::globalTaskQueue().enqueue(new LoudTask("waiting", nullptr, nullptr));
            entered->wait();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "deleted waiting");
}

}  // namespace
