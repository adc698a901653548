/*
 * Checks the store that keeps registry values as files below a per-test root. A path such as
 * "/Log/Index" becomes the folder Log and the file Index under the application key; scope 0 reads
 * the user's tree, and scope 1 falls back to the machine tree. The tests write through the store
 * and look at the files, or place files and read through the store, and they fork children to
 * check sharing and locking between processes.
 */
#include "slib/registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/exceptions.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fixture and with it a fresh settings root; the helpers reach into its
// user and machine trees without going through the store.
class RegistryStoreTest : public ::testing::Test {
protected:
    std::string userFile(const std::string& relative) const {
        return root_.path() + "/user/Software/Corvane/" + relative;
    }
    // Places the file directly, since a write through the store goes to the user tree even in
    // scope 1.
    void writeMachineValue(const std::string& relative, const std::string& bytes) {
        fs::path path = root_.path() + "/machine/Software/Corvane/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    qvtest::ScopedSettingsRoot root_;
};

TEST_F(RegistryStoreTest, FreshStoreGivesDefaultAndCreatesNothing) {
    slib::RegistryStore store("Corvane", 0);
    EXPECT_EQ(store.read("/Log/Index", "0"), "0");
    slib::RegistryStore global("Corvane", 1);
    EXPECT_EQ(global.read("/Formats/AFL", ""), "");
    // Reading a missing value must leave no folders behind, in either scope.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

TEST_F(RegistryStoreTest, ValuePathsMapToKeysBelowTheApplicationKey) {
    slib::RegistryStore store("Corvane", 0);
    EXPECT_TRUE(store.write("/Speakers/Configuration", "<Configuration/>"));
    EXPECT_EQ(qvtest::readFileBytes(userFile("Speakers/Configuration")), "<Configuration/>");
    EXPECT_EQ(store.read("/Speakers/Configuration", ""), "<Configuration/>");
    // Without the leading slash the path is the same.
    EXPECT_EQ(store.read("Speakers/Configuration", ""), "<Configuration/>");
    EXPECT_TRUE(store.write("/Top", "t"));
    EXPECT_EQ(qvtest::readFileBytes(userFile("Top")), "t");
    // Another application key is another folder.
    EXPECT_EQ(slib::RegistryStore("Other", 0).read("/Speakers/Configuration", "none"), "none");
}

TEST_F(RegistryStoreTest, ScopeOneFallsBackToMachineValues) {
    writeMachineValue("Formats/AFL", "/usr/share/quenvaris/default.dfl");
    slib::RegistryStore user("Corvane", 0), global("Corvane", 1);
    EXPECT_EQ(user.read("/Formats/AFL", "d"), "d");
    EXPECT_EQ(global.read("/Formats/AFL", "d"), "/usr/share/quenvaris/default.dfl");
    // An empty value is still a value: once written, it hides the machine's entry instead of
    // bringing back the fallback or the default.
    ASSERT_TRUE(global.write("/Formats/AFL", ""));
    EXPECT_EQ(global.read("/Formats/AFL", "d"), "");  // an empty user value wins
    EXPECT_EQ(qvtest::readFileBytes(root_.path() + "/machine/Software/Corvane/Formats/AFL"),
              "/usr/share/quenvaris/default.dfl");
}

TEST_F(RegistryStoreTest, HighBytesRoundTrip) {
    // All 128 byte values from 128 to 255, which are not valid UTF-8 in this order, must come back
    // unchanged.
    std::string bytes;
    for (int c = 128; c < 256; ++c)
        bytes += static_cast<char>(c);
    slib::RegistryStore store("Corvane", 0);
    ASSERT_TRUE(store.write("/Formats/UFL", bytes));
    EXPECT_EQ(store.read("/Formats/UFL", ""), bytes);
}

TEST_F(RegistryStoreTest, RefusedPathsThrowBadParameter) {
    const std::pair<const char*, const char*> cases[] = {
        {"Corvane", "/Speakers/"}, {"Corvane", "/../Speakers/X"},
        {"Corvane", "//X"},        {"Corvane", "/A//B"},
        {"Corvane", "/A/."},       {"", "/Log/Index"},
        {"..", "/Log/Index"},      {"Corvane", ""},
    };
    for (const auto& [appKey, path] : cases) {
        SCOPED_TRACE(std::string(appKey) + " " + path);
        // Even a refused application key such as ".." gets through the constructor; the exception
        // comes from read and write.
        slib::RegistryStore store(appKey, 1);
        EXPECT_THROW(store.read(path, ""), slib::BadParameterException);
        EXPECT_THROW(store.write(path, "v"), slib::BadParameterException);
    }
    // The refusal comes before anything is created, so even the failed writes leave the root
    // empty.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

TEST_F(RegistryStoreTest, FailedWriteIsReportedAndUnreadableValueThrows) {
    slib::RegistryStore store("Corvane", 0);
    // This makes Log a plain file, so no folder of that name can hold Index and the next write
    // returns false rather than throwing.
    ASSERT_TRUE(store.write("/Log", "a value where a key should be"));
    EXPECT_FALSE(store.write("/Log/Index", "1"));
    fs::create_directories(userFile("Speakers"));
    // A pipe exists but is no regular file. Reading it must throw instead of giving the default,
    // which is kept for missing values, and must not block waiting for a writer.
    ASSERT_EQ(mkfifo(userFile("Speakers/Configuration").c_str(), 0600), 0);
    try {
        store.read("/Speakers/Configuration", "");
        ADD_FAILURE() << "read of a pipe succeeded";
    } catch (const slib::OperatingSystemErrnoException& e) {
        // rfind from position 0 tests for a prefix, leaving the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Unable to read registry value '/Speakers/Configuration'.", 0),
                  0u)
            << e.what();
    }
}

TEST_F(RegistryStoreTest, WriteInAnotherProcessIsSeenByTheNextRead) {
    slib::RegistryStore store("Corvane", 0);
    ASSERT_TRUE(store.write("/Speakers/Configuration", "before"));
    EXPECT_EQ(store.read("/Speakers/Configuration", ""), "before");
    pid_t child = fork();
    // _exit ends the child without running the destructors of the fixture copy it inherited; the
    // exit status carries the result of the write back to the parent.
    if (child == 0)
        _exit(slib::RegistryStore("Corvane", 0).write("/Speakers/Configuration", "after") ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(store.read("/Speakers/Configuration", ""), "after");
}

TEST_F(RegistryStoreTest, LockKeyLocksTheValuesKey) {
    slib::RegistryStore store("Corvane", 0);
    // The returned object stays alive to the end of the test, so the lock is held while the child
    // tries for it.
    auto held = store.lockKey("/Log/Index", std::chrono::seconds(1));
    ASSERT_TRUE(held->locked());
    // Locking creates the key's folder when it doesn't exist yet.
    EXPECT_TRUE(fs::is_directory(userFile("Log")));
    // The same key through another value name is the same lock.
    pid_t child = fork();
    // The status is turned round here: the child exits with 1 if it got the lock, so 0 means that
    // it was kept out for its 20 ms.
    if (child == 0)
        _exit(slib::RegistryStore("Corvane", 0)
                      .lockKey("/Log/005", std::chrono::milliseconds(20))
                      ->locked()
                  ? 1
                  : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THROW(store.lockKey("/../Index", std::chrono::milliseconds(1)),
                 slib::BadParameterException);
}

}  // namespace
