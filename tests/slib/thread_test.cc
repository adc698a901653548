// ctest-label: threads
#include "slib/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"
#include "slib/exceptions.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Loops until asked to stop; records facts about the thread it runs on.
class LoopThread : public slib::Thread {
public:
    explicit LoopThread(std::string name = "Loop", std::uint32_t priority = 0)
        : Thread(std::move(name), priority) {}
    // The join has to be here: by the time the base destructor runs, the members that run() writes
    // to are already gone.
    ~LoopThread() override { join(); }

    std::atomic<int> passes{0};
    // Zero until run() has started, which lets a test wait for a real thread id.
    std::atomic<std::int32_t> tid{0};
    std::atomic<int> nice{0};

protected:
    void run() override {
        tid = platform::win32::currentThreadId();
        // Linux keeps a nice value per thread, so asking with the thread id gives this thread's
        // own value and not that of the process.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load()));
        // The request is seen only between passes, so a join waits for about one sleep of 1 ms.
        while (!stopRequested()) {
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

std::string commOf(std::int32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(Thread, JoinOnIdleThreadReturnsAtOnce) {
    LoopThread never;
    never.join();
    EXPECT_FALSE(never.isRunning());
}

TEST(Thread, StartRunsBodyAndJoinStopsIt) {
    LoopThread t;
    t.start();
    EXPECT_TRUE(t.isRunning());
    t.join();
    EXPECT_FALSE(t.isRunning());
    t.join();  // already ended: returns at once
}

TEST(Thread, NameIsVisibleToTheSystemCutTo15Bytes) {
    LoopThread shortName("Namer");
    shortName.start();
    // start() may return before run() has stored the id, and without it there is no name to look
    // up.
    while (shortName.tid.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(commOf(shortName.tid.load()), "Corvane Namer");
    shortName.join();

    // The prefix "Corvane " takes 8 of the 15 bytes and leaves 7, so "Renderer" loses its last
    // letter. "Corvane Namer" has 13 bytes and stays whole.
    LoopThread longName("Renderer");
    longName.start();
    while (longName.tid.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(commOf(longName.tid.load()), "Corvane Rendere");
}

TEST(Thread, TwoThreadsJoiningOneThreadBothReturn) {
    // Which joiner comes first, and whether the target has ended by then, varies from round to
    // round. A thread end that woke only one joiner would hang the test.
    for (int round = 0; round < 20; ++round) {
        LoopThread target;
        target.start();
        std::atomic<int> returned{0};
        std::thread a([&] {
            target.join();
            ++returned;
        });
        std::thread b([&] {
            target.join();
            ++returned;
        });
        a.join();
        b.join();
        EXPECT_EQ(returned.load(), 2);
        EXPECT_FALSE(target.isRunning());
    }
}

class ThrowingThread : public slib::Thread {
public:
    explicit ThrowingThread(bool standard) : Thread("Thrower", 0), standard(standard) {}
    ~ThrowingThread() override { join(); }

protected:
    void run() override {
        // Gives join() time to be waiting already when the exception escapes, so that the release
        // of a waiting joiner is tested too.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (standard)
            throw std::runtime_error("gone wrong");
        // Not derived from std::exception, so there is no message to print and the second fixed
        // line is expected.
        throw 42;
    }

private:
    bool standard;
};

TEST(Thread, EscapingExceptionsArePrintedAndJoinersReleased) {
    struct Case {
        bool standard;
        const char* line;
    } cases[] = {
        {true, "Unhandled exception in thread: gone wrong\n"},
        {false, "Unknown unhandled exception in thread.\n"},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        {
            ThrowingThread t(c.standard);
            t.start();
            t.join();
            // A body that ends by an exception must leave the same idle state as one that returns.
            EXPECT_FALSE(t.isRunning());
        }
        EXPECT_EQ(GetCapturedStderr(), c.line);
    }
}

TEST(Thread, UnknownPriorityClassRunsAtNormalPriorityAfterALine) {
    const int processNice = getpriority(PRIO_PROCESS, 0);
    CaptureStderr();
    LoopThread t("Prio", 7);
    t.start();
    // Read straight after start(), so the line must be out by the time start() returns.
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "Failed to set thread priority.\n");
    EXPECT_TRUE(t.isRunning());
    while (t.tid.load() == 0)
        std::this_thread::yield();
    // run() stores nice after tid, so seeing the id is not enough; the join makes sure the value
    // is there.
    t.join();
    EXPECT_EQ(t.nice.load(), processNice);
}

TEST(Thread, PriorityClassesApplyWithoutPrivilegesAndWithoutComplaint) {
    ::unsetenv("QUENVARIS_REALTIME");
    const int processNice = getpriority(PRIO_PROCESS, 0);
    for (std::uint32_t priorityClass : {0u, 1u, 2u, 3u, 4u}) {
        CaptureStderr();
        LoopThread t("Prio", priorityClass);
        t.start();
        // Joining at once is enough, because run() records nice before it first looks at the stop
        // request.
        t.join();
        EXPECT_EQ(GetCapturedStderr(), "") << "class " << priorityClass;
        // Class 1 runs five nice steps lower in priority, capped at 19: a process at 0 gives 5,
        // one at 16 gives 19 and not 21.
        if (priorityClass == 1)
            EXPECT_EQ(t.nice.load(), std::min(processNice + 5, 19));
        else if (priorityClass == 0)
            EXPECT_EQ(t.nice.load(), processNice);
        else
            EXPECT_LE(t.nice.load(), processNice) << "class " << priorityClass;
    }
}

// Runs in a child process that has given up root (when it had it): raised
// classes then fall back quietly to what the resource limit allows, and a
// refused real-time request prints the priority line while the thread runs on.
// Exit codes tell which check failed.
int unprivilegedPriorityChecks() {
    // A root that may not change its user cannot show the unprivileged paths.
    if (geteuid() == 0 && setuid(65534) != 0)
        return 0;
    struct rlimit limit {};
    getrlimit(RLIMIT_NICE, &limit);
    // A limit of r lets nice go down to 20 - r, so 20 reaches just 0 and only a larger limit
    // allows negative values.
    const bool mayRaise = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 20;
    ::unsetenv("QUENVARIS_REALTIME");
    for (std::uint32_t priorityClass : {2u, 3u, 4u}) {
        CaptureStderr();
        LoopThread t("Prio", priorityClass);
        t.start();
        t.join();
        // The class is added to the code: a line printed for class 3 exits with 23, a changed nice
        // value for class 3 with 33.
        if (!GetCapturedStderr().empty())
            return 20 + static_cast<int>(priorityClass);
        if (!mayRaise && t.nice.load() != getpriority(PRIO_PROCESS, 0))
            return 30 + static_cast<int>(priorityClass);
    }
    ::setenv("QUENVARIS_REALTIME", "1", 1);
    CaptureStderr();
    LoopThread rt("Prio", 4);
    rt.start();
    // Taken before the join, which would make it false in any case.
    const bool runs = rt.isRunning();
    rt.join();
    const std::string err = GetCapturedStderr();
    ::unsetenv("QUENVARIS_REALTIME");
    if (!runs)
        return 40;
    // Real-time scheduling needs RLIMIT_RTPRIO (or a privilege); refused, it
    // leaves exactly the priority line.
    struct rlimit rtLimit {};
    getrlimit(RLIMIT_RTPRIO, &rtLimit);
    const bool mayRealtime = rtLimit.rlim_cur != 0;
    if (!mayRealtime && err != "Failed to set thread priority.\n")
        return 41;
    if (mayRealtime && !err.empty())
        return 42;
    return 0;
}

// The checks give up root and change the environment, so they run in a child process and leave the
// later tests as they were.
TEST(ThreadDeathTest, PrioritiesWithoutPrivileges) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(unprivilegedPriorityChecks()), testing::ExitedWithCode(0), "");
}

class SelfJoiningThread : public slib::Thread {
public:
    SelfJoiningThread() : Thread("SelfJoin", 0) {}
    ~SelfJoiningThread() override { join(); }
    // Written by the thread and read by the test only after its join, so it needs no lock.
    std::string message;

protected:
    void run() override {
        try {
            // Caught inside run(), as an escaping exception would only be printed and its text
            // lost to the test.
            join();
        } catch (const slib::BadStateException& e) {
            message = e.what();
        }
    }
};

TEST(Thread, JoiningItselfThrowsInsteadOfHanging) {
    SelfJoiningThread t;
    t.start();
    t.join();
    EXPECT_EQ(t.message, "Thread 'SelfJoin' tried to join itself; the join would never return.");
}

TEST(Thread, RefusedCreationThrowsAndLeavesTheObjectIdle) {
    LoopThread t;
    platform::win32::setThreadCreationFailure(11);
    try {
        t.start();
        ADD_FAILURE() << "start succeeded";
    } catch (const slib::OperatingSystemGetLastErrorException& e) {
        EXPECT_STREQ(e.what(), "A thread could not be created. [Error 11]");
    }
    platform::win32::setThreadCreationFailure(0);
    EXPECT_FALSE(t.isRunning());
    // No thread came into being, so there is nothing to wait for and this must return at once.
    t.join();
    // The idle object may be started again.
    t.start();
    EXPECT_TRUE(t.isRunning());
}

TEST(SetThreadName, NamesTheCallingThread) {
    // Uses a thread of its own so that the test runner's thread keeps its name.
    std::thread([] {
        slib::setThreadName("Helper thread with long name");
        // No prefix is added here, unlike for Thread objects; the text is simply cut after 15
        // bytes.
        EXPECT_EQ(commOf(platform::win32::currentThreadId()), "Helper thread w");
    }).join();
}

}  // namespace
