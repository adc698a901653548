// ctest-label: threads
#include "platform/instance/named_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using platform::instance::NamedMutex;
using platform::instance::SharedMemoryHandle;

// Gives each test its own runtime folder, so objects of the same name do not meet between tests.
// runtime_ must stay declared before env_: its path initialises env_, and members are destroyed in
// reverse order.
class NamedObjectsTest : public ::testing::Test {
protected:
    qvtest::TempDir runtime_;
    qvtest::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST(ObjectFileName, EncodesEverythingButPlainCharacters) {
    EXPECT_EQ(platform::instance::objectFileName("Local/CVN_mut_Layout", ".mutex"),
              "Local%2FCVN_mut_Layout.mutex");
    // Dots are escaped too, so a name cannot climb out of the folder, and the percent sign becomes
    // %25 so that escaped text stays unambiguous. The suffix is appended as it is.
    EXPECT_EQ(platform::instance::objectFileName("../a b\\c.%", ".mapping"),
              "%2E%2E%2Fa%20b%5Cc%2E%25.mapping");
    EXPECT_EQ(platform::instance::objectFileName(std::string("\xff\x01", 2), ""), "%FF%01");
}

TEST(ObjectFolder, WithoutARuntimeFolderAPrivateOneUnderTmp) {
    // A relative path is not accepted as a runtime folder, which leads to the fallback under /tmp.
    qvtest::ScopedEnv relative("XDG_RUNTIME_DIR", "relative/path");
    std::string folder;
    ASSERT_TRUE(platform::instance::objectFolder(folder));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(folder.rfind("/tmp/quenvaris-", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedObjectsTest, MutexExcludesOtherThreadsAndIsRecursiveForItsOwner) {
    NamedMutex a;
    ASSERT_TRUE(a.open("Local/x"));
    ASSERT_TRUE(a.lock());
    // The second lock by the same thread must return at once and be counted; two unlocks are then
    // needed.
    ASSERT_TRUE(a.lock());
    std::atomic<bool> taken{false};
    std::thread other([&] {
        NamedMutex b;  // a second handle of the same name
        ASSERT_TRUE(b.open("Local/x"));
        ASSERT_TRUE(b.lock());
        taken = true;
        EXPECT_TRUE(b.unlock());
    });
    // The wait gives the other thread time to reach its lock. If it is slower than that, taken is
    // still false, so a loaded machine cannot make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());
    ASSERT_TRUE(a.unlock());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());  // still held once
    ASSERT_TRUE(a.unlock());
    // Joining first makes sure the other thread has had its turn before taken is read.
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(a.unlock());  // not owned
}

TEST_F(NamedObjectsTest, BlockLivesAsLongAsAHandleAndStartsZeroed) {
    // Set to the opposite of the expected result, so create must really write it.
    bool existed = true;
    SharedMemoryHandle first;
    ASSERT_TRUE(first.create("Local/mem", 100, existed));
    EXPECT_FALSE(existed);
    char* view = static_cast<char*>(first.mapView());
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "hello");
    ASSERT_TRUE(first.flushView(view));
    // Only the view goes away here; the open handle keeps the block and its text for the second
    // one.
    first.unmapView(view);

    SharedMemoryHandle second;
    ASSERT_TRUE(second.create("Local/mem", 100, existed));
    EXPECT_TRUE(existed);
    view = static_cast<char*>(second.mapView());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "hello");
    second.unmapView(view);

    // Both handles must be closed before the third create: with either still open, it would find
    // the old block and "hello" instead of zeros.
    first.close();
    second.close();
    SharedMemoryHandle third;
    ASSERT_TRUE(third.create("Local/mem", 100, existed));
    EXPECT_FALSE(existed);
    view = static_cast<char*>(third.mapView());
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(view[i], 0) << i;
    third.unmapView(view);
}

}  // namespace
