// ctest-label: threads
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/last_error.h"

namespace {

using namespace platform::win32;

TEST(CutThreadName, KeepsAtMost15BytesAndWholeCharacters) {
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"Worker", "Worker"},
        {"Corvane TaskQueue", "Corvane TaskQue"},
        {"123456789012345", "123456789012345"},
        // "é" is two bytes; byte 15 would split it, so it goes whole.
        {"Corvane Sp\xC3\xA9\xC3\xA9\xC3\xA9x", "Corvane Sp\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // Room for 15 bytes and the final zero. In the last case "Corvane Sp" takes 10 bytes and
        // two accented letters bring it to 14; a third would need 16.
        char out[16];
        cutThreadName(c.name, out);
        EXPECT_STREQ(out, c.kept);
    }
}

TEST(ThreadPriority, UnknownValueIsRefusedWithAnError) {
    setLastError(0);
    EXPECT_FALSE(setCurrentThreadPriority(7));
    EXPECT_EQ(getLastError(), 87);
    int offset = 0;
    EXPECT_FALSE(niceOffsetFor(3, offset));
    ASSERT_TRUE(niceOffsetFor(kThreadPriorityBelowNormal, offset));
    // Nice values run opposite to priority: a positive offset lowers it, a negative one raises it.
    EXPECT_GT(offset, 0);
    ASSERT_TRUE(niceOffsetFor(kThreadPriorityTimeCritical, offset));
    EXPECT_LT(offset, 0);
}

void setFlag(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

TEST(CreateThread, RunsEntryAndCanBeMadeToFail) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(createThread(&setFlag, &ran));
    // createThread gives back no handle to join, so the flag is the sign that the entry ran. It
    // must not go out of scope before the thread has stored to it.
    while (!ran.load())
        std::this_thread::yield();

    setThreadCreationFailure(11);
    setLastError(0);
    std::atomic<bool> never{false};
    EXPECT_FALSE(createThread(&setFlag, &never));
    EXPECT_EQ(getLastError(), 11);
    // Ends the forced failure so that it cannot affect later thread creation.
    setThreadCreationFailure(0);
    EXPECT_FALSE(never.load());
}

}  // namespace
