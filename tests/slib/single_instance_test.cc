// ctest-label: threads
#include "slib/single_instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance/named_objects.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using slib::SingleInstance;

// Exit codes of the child processes below.
constexpr int kRefused = 10;  // the guard raised SingleInstanceAlreadyRunning
constexpr int kFirst = 11;    // the guard was made
constexpr int kOtherError = 12;

// Runs body in a child process and returns its exit code (-signal when it
// died of one).
int inChild(const std::function<int()>& body) {
    // The child is a copy of the test process, so what body does to captured variables stays in
    // the child. Only the exit code comes back to the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        // The code starts as kOtherError, so a body that throws leaves it unchanged and the parent
        // sees 12 rather than a result it could take for success.
        int code = kOtherError;
        try {
            code = body();
        } catch (...) {
        }
        // _exit ends the child here. A return would let it carry on with the rest of the parent's
        // test, and exit would run the handlers and static destructors copied from the parent.
        _exit(code);
    }
    int status = 0;
    // -1000 cannot be confused with a real result: exit codes lie in 0 to 255, and a death by
    // signal gives a small negative number.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1000;
    // A child that returns 11 gives 11 here, while one killed by SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A second start in another process, as the layout program makes it.
int startInChild(const std::string& name, const std::string& message) {
    return inChild([&] {
        try {
            // When the guard is made, it is destroyed on return, before inChild calls _exit. A
            // kFirst child therefore runs the guard's destructor and does not die holding its
            // claim.
            SingleInstance guard(name, message);
            return kFirst;
        } catch (const slib::SingleInstanceAlreadyRunning& e) {
            // The text is checked together with the type, so a changed message turns up as
            // kOtherError in every test that expects a refusal.
            return std::strcmp(e.what(), "An instance of the program was already running.") == 0
                       ? kRefused
                       : kOtherError;
        }
    });
}

// A child that runs `hold` and then waits to be killed; the parent learns
// through a pipe that hold has run.
class HoldingChild {
public:
    // Returns in the parent once the child has written its byte or has ended without doing so.
    // After a failed pipe or fork, ready_ stays false, which callers must check before they rely
    // on the child.
    explicit HoldingChild(const std::function<void()>& hold) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            try {
                hold();
            } catch (...) {
                // Ending here closes the child's write end without a byte sent, so the parent's
                // read returns 0 and ready_ stays false.
                _exit(kOtherError);
            }
            const char ready = 'r';
            if (write(fds[1], &ready, 1) != 1)
                _exit(kOtherError);
            // pause returns after a handled signal, so the loop keeps the child alive, still
            // holding its objects, until it is killed.
            for (;;)
                pause();
        }
        // The parent must drop its own write end before reading. Otherwise a child that died early
        // would never produce end of file and the read would block forever.
        close(fds[1]);
        char got = 0;
        ready_ = pid_ > 0 && read(fds[0], &got, 1) == 1 && got == 'r';
        close(fds[0]);
    }
    ~HoldingChild() { killNow(); }
    bool ready() const { return ready_; }
    // kill -9 and reap.
    void killNow() {
        // This check matters because kill with a pid of -1 would signal every process the user may
        // signal. It covers a failed pipe or fork and also the destructor running after an
        // explicit killNow.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        int status = 0;
        // Waiting for the exit means that the child is really gone when killNow returns, so a test
        // can start the next instance at once.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Every object of the test in a private folder.
    qvtest::TempDir runtime_;
    // Must stay declared after runtime_: members are built in order of declaration and this
    // initializer reads runtime_.path(). On the way out, the variable is dealt with before the
    // folder.
    qvtest::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(SingleInstanceTest, FirstStartHasNoMessage) {
    SingleInstance guard("Layout", "Front");
    std::string message = "untouched";
    // The string starts with a text of its own to show that takeMessage empties it even when it
    // returns false.
    EXPECT_FALSE(guard.takeMessage(message));
    EXPECT_EQ(message, "");
}

TEST_F(SingleInstanceTest, SecondStartIsRefusedAndFrontIsTakenOnce) {
    SingleInstance guard("Layout", "Front");
    // The refused child has already exited here, yet its message can still be taken by the guard
    // in this process.
    EXPECT_EQ(startInChild("Layout", "Front"), kRefused);
    std::string message;
    EXPECT_TRUE(guard.takeMessage(message));
    EXPECT_EQ(message, "Front");
    EXPECT_FALSE(guard.takeMessage(message));
    EXPECT_EQ(message, "");
}

TEST_F(SingleInstanceTest, SecondStartInTheSameProcessIsRefusedToo) {
    SingleInstance guard("Layout", "Front");
    // The refused constructor also delivers its message, so a second start is detected by name and
    // not by a difference in process.
    EXPECT_THROW(SingleInstance("Layout", "again"), slib::SingleInstanceAlreadyRunning);
    std::string message;
    EXPECT_TRUE(guard.takeMessage(message));
    EXPECT_EQ(message, "again");
}

TEST_F(SingleInstanceTest, OtherNamesAreOtherInstances) {
    SingleInstance layout("Layout", "Front");
    // Being first under another name must leave no message for "Layout", which the check below
    // confirms.
    EXPECT_EQ(startInChild("Other", "Front"), kFirst);
    std::string message;
    EXPECT_FALSE(layout.takeMessage(message));
}

TEST_F(SingleInstanceTest, TwoSecondStartsLeaveTheLaterMessageOnce) {
    SingleInstance guard("Layout", "Front");
    // The longer message goes first on purpose: if the second start did not end its text properly,
    // the tail of this one would show up after "later".
    EXPECT_EQ(startInChild("Layout", "a much longer first message"), kRefused);
    EXPECT_EQ(startInChild("Layout", "later"), kRefused);
    std::string message;
    EXPECT_TRUE(guard.takeMessage(message));
    EXPECT_EQ(message, "later");
    EXPECT_FALSE(guard.takeMessage(message));
}

TEST_F(SingleInstanceTest, LongestMessageFitsAndOneByteMoreIsRefusedUntouched) {
    SingleInstance guard("Layout", "Front");
    // 65534 bytes plus the ending zero byte fill the 65535-byte block exactly.
    const std::string longest(65534, 'm');
    EXPECT_EQ(startInChild("Layout", longest), kRefused);
    std::string message;
    EXPECT_TRUE(guard.takeMessage(message));
    EXPECT_EQ(message, longest);

    const std::string tooLong(65535, 'n');
    const int code = inChild([&] {
        try {
            SingleInstance second("Layout", tooLong);
        } catch (const slib::SingleInstanceAlreadyRunning&) {
            return kRefused;
        } catch (const slib::BadStateException& e) {
            return std::strcmp(e.what(), "Message too long while preparing shared memory.") == 0
                       ? 0
                       : kOtherError;
        }
        return kFirst;
    });
    EXPECT_EQ(code, 0);
    // The message taken above was already cleared, so false here means that the refused text never
    // reached the block.
    EXPECT_FALSE(guard.takeMessage(message));
    // Refused before anything shared: even with no first instance it claims
    // nothing.
    EXPECT_THROW(SingleInstance("Fresh", tooLong), slib::BadStateException);
    // kFirst shows that the name was still free after the constructor above threw.
    EXPECT_EQ(startInChild("Fresh", "x"), kFirst);
}

TEST_F(SingleInstanceTest, NextStartIsFirstAfterTheFirstEnds) {
    { SingleInstance guard("Layout", "Front"); }
    SingleInstance again("Layout", "Front");
    std::string message;
    EXPECT_FALSE(again.takeMessage(message));
}

TEST_F(SingleInstanceTest, NextStartIsFirstAfterTheFirstIsKilled) {
    // The guard is allocated and never deleted, so no destructor releases it. The SIGKILL alone
    // ends the claim.
    HoldingChild first([] { new SingleInstance("Layout", "Front"); });
    ASSERT_TRUE(first.ready());
    // Proves that the claim is held before the kill, and leaves a message behind that the next
    // instance must not see.
    EXPECT_EQ(startInChild("Layout", "Front"), kRefused);
    first.killNow();
    SingleInstance next("Layout", "Front");
    std::string message;
    // A fresh block: the message left for the dead instance is gone.
    EXPECT_FALSE(next.takeMessage(message));
}

TEST_F(SingleInstanceTest, MutexOfACrashedHolderIsNotBlocking) {
    // Both objects are leaked on purpose, so the process dies with the mutex still locked. If a
    // dead holder kept it locked, the guard below would hang in its constructor.
    HoldingChild holder([] {
        auto* mutex = new slib::CrossProcessMutex("mut_Layout");
        new slib::CrossProcessLock(*mutex);
    });
    ASSERT_TRUE(holder.ready());
    holder.killNow();
    SingleInstance guard("Layout", "Front");
    std::string message;
    EXPECT_FALSE(guard.takeMessage(message));
}

TEST_F(SingleInstanceTest, BlockWithoutAZeroByteIsCorrupt) {
    SingleInstance guard("Layout", "Front");
    platform::instance::SharedMemoryHandle other;
    bool existed = false;
    // Opens the guard's own block under its full name; existed being true proves that it is not a
    // new one.
    ASSERT_TRUE(other.create("Local/CVN_mem_Layout", SingleInstance::kBlockBytes, existed));
    EXPECT_TRUE(existed);
    void* view = other.mapView();
    ASSERT_NE(view, nullptr);
    // With every byte set to 'A' there is no zero byte to end the message, so no length can be
    // found within the block.
    std::memset(view, 'A', SingleInstance::kBlockBytes);
    std::string message;
    try {
        guard.takeMessage(message);
        ADD_FAILURE() << "no exception";
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Corrupt data in shared memory.");
    }
    // Nothing was cleared.
    EXPECT_EQ(static_cast<char*>(view)[0], 'A');
    // The view is unmapped only after the last look at its bytes, and while the handle that made
    // it still exists.
    other.unmapView(view);
}

TEST_F(SingleInstanceTest, ObjectsAreNamedForEveryInstanceToFind) {
    SingleInstance guard("Layout", "Front");
    EXPECT_TRUE(qvtest::readFileBytes(runtime_.file("Local%2FCVN_mut_Layout.mutex")).empty());
    EXPECT_EQ(qvtest::readFileBytes(runtime_.file("Local%2FCVN_mem_Layout.mapping")).size(),
              65535u);
}

TEST_F(SingleInstanceTest, LockReleasesOnceAndTheDestructorDoesNothingMore) {
    slib::CrossProcessMutex mutex("mut_Layout");
    {
        slib::CrossProcessLock lock(mutex);
        lock.unlock();
        // If this released the mutex again, or the destructor did, the lock would no longer match
        // one acquisition with one release.
        lock.unlock();  // harmless
    }
    // Free again: a child can take and release it.
    EXPECT_EQ(inChild([] {
                  slib::CrossProcessMutex m("mut_Layout");
                  slib::CrossProcessLock l(m);
                  return 0;
              }),
              0);
}

TEST_F(SingleInstanceTest, UnusableFolderFailsToCreateTheMutex) {
    // The path names a folder inside the private one that the test never creates, so the mutex has
    // nowhere to go.
    qvtest::ScopedEnv missing("XDG_RUNTIME_DIR", runtime_.file("missing"));
    try {
        SingleInstance guard("Layout", "Front");
        ADD_FAILURE() << "no exception";
    } catch (const slib::OperatingSystemGetLastErrorException& e) {
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // The error number and text after it are left open.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to create cross-process mutex. [Error ", 0),
                  0u)
            << e.what();
    }
}

}  // namespace
