/*
 * Checks a settings store that keeps each value as one plain file, with the key as its folder path
 * and the value's name as the file name. The fixture moves the user and machine roots into a
 * temporary folder, so tests can call the store and then inspect the same files directly, or plant
 * files for it to find. Covered are default roots, path validation, machine fallback, permissions
 * and error codes. The later tests fork real processes that share nothing with the parent but the
 * files, and report through their exit codes, to check atomic replacement, write order and the key
 * lock.
 */
#include "platform/settings/settings_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace st = platform::settings;

namespace {

// Runs body in a forked child and returns its exit code (or 255 + signal when
// it died of a signal). The child leaves through _exit so that nothing of the
// test framework runs twice.
int runInChild(const std::function<int()>& body) {
    // The child works on a copy of the parent's memory, so changes body makes to captured
    // variables are lost; results come back through files or the exit code.
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // An exception must not unwind into the child's copy of the test framework, so it ends
            // here as exit code 98.
            code = 98;
        }
        _exit(code);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit codes stop at 255, so a death by signal lands above them: signal 9 gives 264.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255 + WTERMSIG(status);
}

// Forks like runInChild but returns at once, so that several children can overlap. The caller
// passes the pid to waitChild.
pid_t startChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    return pid;
}

// Blocks until the child ends and decodes its status as runInChild does. Waiting also reaps the
// child, so each pid is to be waited for once.
int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255 + WTERMSIG(status);
}

// Plants a file without going through the store, for content the store would not write itself,
// such as machine-wide values. Binary mode keeps the bytes as given.
void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Restores one environment variable on destruction.
class ScopedEnv {
public:
    // A null value unsets the variable, while "" sets it to an empty string; the tests below need
    // both.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            // Copies the text, because the pointer from getenv may no longer hold the old value
            // once setenv has run.
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // had_ tells a variable that was unset from one that was empty, so each goes back to its
        // own state.
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a bare pointer, so the name must outlive this object.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class SettingsStoreTest : public ::testing::Test {
protected:
    std::string userFile(const std::string& relative) const {
        return root_.path() + "/user/" + relative;
    }
    std::string machineFile(const std::string& relative) const {
        return root_.path() + "/machine/" + relative;
    }
    // The framework builds a new fixture for each test, so each one starts with its own root; the
    // checks that nothing was created rely on that.
    qvtest::ScopedSettingsRoot root_;
};

TEST_F(SettingsStoreTest, RootsMoveBelowTheVariable) {
    EXPECT_EQ(st::userRoot(), root_.path() + "/user");
    EXPECT_EQ(st::machineRoot(), root_.path() + "/machine");
}

TEST(SettingsRootsTest, DefaultRootsFollowXdgAndHome) {
    // This test does without the fixture because the root variable has to be unset for the default
    // locations to show.
    ScopedEnv moved(st::kRootVariable, nullptr);
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(st::userRoot(), "/srv/config/quenvaris");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");  // ignored, as XDG asks
        EXPECT_EQ(st::userRoot(), "/home/someone/.config/quenvaris");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(st::userRoot(), "/home/someone/.config/quenvaris");
    }
    EXPECT_EQ(st::machineRoot(), "/etc/xdg/quenvaris");
    // The same variable as in `moved`. Destruction runs in reverse, so this object first returns
    // it to unset and `moved` then brings back the value from before the test.
    ScopedEnv empty(st::kRootVariable, "");  // an empty variable moves nothing
    EXPECT_EQ(st::machineRoot(), "/etc/xdg/quenvaris");
}

TEST_F(SettingsStoreTest, MissingValueGivesDefaultAndCreatesNothing) {
    EXPECT_EQ(st::readValue("Software/Corvane/Log", "Index", "0"), "0");
    EXPECT_EQ(st::readValue("Software/Corvane/Log", "Index", "0", st::Fallback::Machine), "0");
    EXPECT_FALSE(st::findValue("Software/Corvane/Log", "Index").has_value());
    // Reads must not create key folders or even the user root as a side effect.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

TEST_F(SettingsStoreTest, WriteThenReadAndOverwrite) {
    st::writeValue("Software/Corvane/Speakers", "Configuration", "first");
    // The file holds the bare value, with no header and no final newline.
    EXPECT_EQ(qvtest::readFileBytes(userFile("Software/Corvane/Speakers/Configuration")), "first");
    EXPECT_EQ(st::readValue("Software/Corvane/Speakers", "Configuration", "x"), "first");
    st::writeValue("Software/Corvane/Speakers", "Configuration", "");
    // An empty value is still a value: the default "x" would appear only if the file were missing.
    EXPECT_EQ(st::readValue("Software/Corvane/Speakers", "Configuration", "x"), "");
    // Only the value itself is left in the folder: no temporary files.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(userFile("Software/Corvane/Speakers")))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsStoreTest, LeadingSlashAndRootKeyAreAccepted) {
    st::writeValue("/Software/Corvane", "Top", "t");
    EXPECT_EQ(st::readValue("Software/Corvane", "Top", ""), "t");
    st::writeValue("", "AtRoot", "r");
    // An empty key means the root itself, so the value's file lies directly in the user root. The
    // key "/" below names the same place.
    EXPECT_EQ(qvtest::readFileBytes(userFile("AtRoot")), "r");
    EXPECT_EQ(st::readValue("/", "AtRoot", ""), "r");
}

TEST_F(SettingsStoreTest, CreatedFoldersArePrivate) {
    // Whatever the umask, created folders are 0700.
    const mode_t oldMask = umask(0277);
    st::writeValue("System/Audio", "Speakers", "2");
    // The mask belongs to the whole process, so it is put back before anything else creates files.
    umask(oldMask);
    // The empty name stands for the user root, which the write had to create too.
    for (const char* folder : {"", "System", "System/Audio"}) {
        struct stat info;
        ASSERT_EQ(stat(userFile(folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    struct stat info;
    ASSERT_EQ(stat(userFile("System/Audio/Speakers").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(SettingsStoreTest, EveryByteRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // Adds a line ending and two bytes that are not valid UTF-8, for 260 bytes in all. Together
    // with the zero byte from the loop they would expose text-mode conversion or C-string
    // handling.
    bytes += "\r\n\xff\x80";
    st::writeValue("Software/Corvane/Formats", "AFL", bytes);
    EXPECT_EQ(st::readValue("Software/Corvane/Formats", "AFL", ""), bytes);
    EXPECT_EQ(qvtest::readFileBytes(userFile("Software/Corvane/Formats/AFL")), bytes);
}

TEST_F(SettingsStoreTest, MachineFallback) {
    writeFile(machineFile("Software/Corvane/Formats/AFL"), "machine.dfl");
    // Without the fallback the machine-wide value is not seen.
    EXPECT_EQ(st::readValue("Software/Corvane/Formats", "AFL", "none"), "none");
    EXPECT_EQ(st::readValue("Software/Corvane/Formats", "AFL", "none", st::Fallback::Machine),
              "machine.dfl");
    // A user value wins, even an empty one.
    st::writeValue("Software/Corvane/Formats", "AFL", "");
    EXPECT_EQ(st::readValue("Software/Corvane/Formats", "AFL", "none", st::Fallback::Machine), "");
    st::writeValue("Software/Corvane/Formats", "AFL", "user.dfl");
    EXPECT_EQ(st::readValue("Software/Corvane/Formats", "AFL", "none", st::Fallback::Machine),
              "user.dfl");
    // Writes never touch the machine-wide root.
    EXPECT_EQ(qvtest::readFileBytes(machineFile("Software/Corvane/Formats/AFL")), "machine.dfl");
}

TEST_F(SettingsStoreTest, AFolderIsNotAValue) {
    st::writeValue("Software/Corvane/Log", "Index", "3");
    // Log exists here, but as the folder that holds Index. Reading it as a value counts as missing
    // and gives the default, not an error.
    EXPECT_EQ(st::readValue("Software/Corvane", "Log", "default"), "default");
    // A value standing where a key folder would be hides everything below.
    st::writeValue("Software", "Plain", "p");
    EXPECT_EQ(st::readValue("Software/Plain", "Below", "default"), "default");
}

TEST_F(SettingsStoreTest, RefusedPaths) {
    // One leading slash is accepted elsewhere, but a doubled or trailing slash leaves an empty
    // path component and is refused. The explicit lengths keep the embedded zero bytes: without
    // the 9, the key would end at "Soft" and be valid.
    const std::pair<std::string, std::string> cases[] = {
        {"Software//Corvane", "X"},
        {"Software/./Corvane", "X"},
        {"Software/../Corvane", "X"},
        {"..", "X"},
        {"Software/", "X"},
        {"//Software", "X"},
        {"Software", ""},
        {"Software", "."},
        {"Software", ".."},
        {"Software", "a/b"},
        {std::string("Soft\0ware", 9), "X"},
        {"Software", std::string("a\0b", 3)},
    };
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE("key '" + key + "' name '" + name + "'");
        EXPECT_FALSE(st::isValidPath(key, name));
        try {
            st::writeValue(key, name, "v");
            // Reached only when the write did not throw.
            ADD_FAILURE() << "write accepted";
        } catch (const st::SettingsError& e) {
            EXPECT_EQ(e.code().value(), EINVAL);
        }
        EXPECT_THROW(st::readValue(key, name, "d"), st::SettingsError);
        EXPECT_THROW(st::readValue(key, name, "d", st::Fallback::Machine), st::SettingsError);
    }
    // Refusal has to come before the disk is touched, so not even a parent folder may appear.
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

TEST_F(SettingsStoreTest, ValuesThatCannotBeReadAreErrors) {
    writeFile(userFile("K/Big"), "");
    // Growing the empty file with truncate puts it one byte over the limit without writing the
    // content.
    ASSERT_EQ(truncate(userFile("K/Big").c_str(), st::kMaxValueBytes + 1), 0);
    try {
        st::readValue("K", "Big", "");
        ADD_FAILURE() << "oversized value read";
    } catch (const st::SettingsError& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
    }
    // Opening a pipe for reading normally blocks until a writer appears, so this also checks that
    // the read fails and does not hang.
    ASSERT_EQ(mkfifo(userFile("K/Pipe").c_str(), 0600), 0);
    EXPECT_THROW(st::readValue("K", "Pipe", ""), st::SettingsError);
    // A present but unreadable user value does not fall back to the machine.
    writeFile(machineFile("K/Pipe"), "m");
    EXPECT_THROW(st::readValue("K", "Pipe", "", st::Fallback::Machine), st::SettingsError);
}

TEST_F(SettingsStoreTest, WriteBlockedByAValueWhereAKeyGoesFails) {
    st::writeValue("Software", "Corvane", "a value, not a key");
    try {
        st::writeValue("Software/Corvane/Log", "Index", "1");
        ADD_FAILURE() << "write reported as done";
    } catch (const st::SettingsError& e) {
        // The write needs Corvane as a folder but finds a file. Reading below such a file gives
        // the default, whereas writing must report the obstacle.
        EXPECT_EQ(e.code().value(), ENOTDIR);
    }
}

TEST_F(SettingsStoreTest, WriteIntoReadOnlyRootFails) {
    st::writeValue("Software/Corvane/Log", "Index", "7");
    const std::string user = root_.path() + "/user";
    // Root passes every permission check, so the write runs in a child that
    // gives the folders to an ordinary user and becomes that user.
    int code = runInChild([&]() -> int {
        // Done in the child because setuid cannot be undone. Ownership changes come first, while
        // the process is still root, and setgid precedes setuid because an ordinary user may no
        // longer change the group.
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
                if (chown(entry.path().c_str(), nobody, nobody) != 0)
                    return 10;
            // The recursive iterator does not visit its starting folder, so the root is handed
            // over separately.
            if (chown(root_.path().c_str(), nobody, nobody) != 0 || setgid(nobody) != 0 ||
                setuid(nobody) != 0)
                return 11;
        }
        // Mode 0500 still allows listing and entering, so deeper folders stay reachable for the
        // next chmod, but no file can be created or replaced in them.
        for (const char* folder : {"", "/Software", "/Software/Corvane", "/Software/Corvane/Log"})
            if (chmod((user + folder).c_str(), 0500) != 0)
                return 12;
        try {
            st::writeValue("Software/Corvane/Log", "Index", "8");
            return 1;
        } catch (const st::SettingsError& e) {
            if (e.code().value() != EACCES)
                return 2;
        }
        try {
            // This key is new, so the write would have to create a folder inside a read-only one.
            // The first write already had its folder.
            st::writeValue("Software/Corvane/Other", "Value", "8");
            return 3;
        } catch (const st::SettingsError&) {
        }
        // The failed overwrite must leave the old value whole. The exit codes tell the steps
        // apart: 10 to 12 for the setup, 1 to 3 for the writes, 4 for a damaged value.
        return st::readValue("Software/Corvane/Log", "Index", "") == "7" ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(SettingsStoreTest, ChildWriteIsSeenByParentsNextRead) {
    st::writeValue("Software/Corvane/Speakers", "Configuration", "old");
    // Reading once before the child writes gives the parent a chance to remember "old"; a store
    // that cached it would fail the second read.
    EXPECT_EQ(st::readValue("Software/Corvane/Speakers", "Configuration", ""), "old");
    ASSERT_EQ(runInChild([] {
                  st::writeValue("Software/Corvane/Speakers", "Configuration", "new from child");
                  return 0;
              }),
              0);
    EXPECT_EQ(st::readValue("Software/Corvane/Speakers", "Configuration", ""), "new from child");
}

// A value that carries its writer and sequence number, padded so that a torn
// read would show: "<writer>:<sequence>:" followed by filler derived from both.
std::string stampedValue(char writer, int sequence) {
    // For writer 'A' (65) and sequence 0 the head is "A:0:" and the filler starts with 'n', since
    // 65 % 26 is 13, then 'u', since 72 % 26 is 20.
    std::string head = std::string(1, writer) + ":" + std::to_string(sequence) + ":";
    std::string value = head;
    for (int i = 0; i < 3000; ++i)
        value += static_cast<char>('a' + (i * 7 + sequence + writer) % 26);
    return value;
}

TEST_F(SettingsStoreTest, ConcurrentWritersNeverTearOrLoseValues) {
    constexpr int kWrites = 500;
    auto writer = [](char id) {
        // The id is captured by value because the returned function outlives the parameter.
        return [id]() -> int {
            for (int i = 0; i < kWrites; ++i) {
                st::writeValue("Software/Corvane/Shared", "Value", stampedValue(id, i));
                // And one value of its own per write, in a folder both fill at once.
                st::writeValue("Software/Corvane/Each", std::string(1, id) + std::to_string(i),
                               stampedValue(id, i));
            }
            // The writer's own last value, kept apart from the shared one.
            st::writeValue("Software/Corvane/Done", std::string(1, id),
                           std::to_string(kWrites - 1));
            return 0;
        };
    };
    pid_t a = startChild(writer('A'));
    pid_t b = startChild(writer('B'));
    pid_t reader = startChild([]() -> int {
        int lastSeen[2] = {-1, -1};
        int reads = 0;
        for (; reads < 4000; ++reads) {
            std::optional<std::string> v = st::findValue("Software/Corvane/Shared", "Value");
            // The reader may start before the first write. A miss still counts towards the 4000
            // rounds, so the loop ends even if nothing appears.
            if (!v)
                continue;
            // The shortest head, "A:0:", has four characters. Checking the writer here also keeps
            // the index into lastSeen within 0 and 1.
            if (v->size() < 4 || (v->front() != 'A' && v->front() != 'B'))
                return 20;
            char id = v->front();
            // Skips the writer and its colon; atoi stops at the next colon, so "B:37:" gives 37.
            int sequence = std::atoi(v->c_str() + 2);
            if (*v != stampedValue(id, sequence))
                return 21;  // torn or foreign content
            // Each writer's values appear in the order it wrote them.
            int& last = lastSeen[id - 'A'];
            // An equal number is fine, as one value can be read several times; a smaller one would
            // mean an older value came back.
            if (sequence < last)
                return 22;
            last = sequence;
            // Only a shortcut: one writer's last value may be replaced before the reader sees it,
            // and then the round limit ends the loop.
            if (lastSeen[0] == kWrites - 1 && lastSeen[1] == kWrites - 1)
                break;
        }
        return 0;
    });
    ASSERT_EQ(waitChild(a), 0);
    ASSERT_EQ(waitChild(b), 0);
    EXPECT_EQ(waitChild(reader), 0);
    // Both writers finished every write, and the shared value is the last
    // value of one of them.
    EXPECT_EQ(st::readValue("Software/Corvane/Done", "A", ""), "499");
    EXPECT_EQ(st::readValue("Software/Corvane/Done", "B", ""), "499");
    std::string final = st::readValue("Software/Corvane/Shared", "Value", "");
    // Which writer finishes last is up to the scheduler, so either final value is right.
    EXPECT_TRUE(final == stampedValue('A', kWrites - 1) || final == stampedValue('B', kWrites - 1));
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(userFile("Software/Corvane/Shared")))
        ++entries;
    EXPECT_EQ(entries, 1) << "temporary files left behind";
    // None of the thousand values written side by side was lost or mixed up.
    int each = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(userFile("Software/Corvane/Each")))
        ++each;
    EXPECT_EQ(each, 2 * kWrites);
    for (char id : {'A', 'B'})
        for (int i = 0; i < kWrites; ++i)
            ASSERT_EQ(
                st::readValue("Software/Corvane/Each", std::string(1, id) + std::to_string(i), ""),
                stampedValue(id, i))
                << id << i;
}

TEST_F(SettingsStoreTest, KeyLockSerialisesReadModifyWriteAcrossProcesses) {
    constexpr int kIncrements = 200;
    auto incrementer = []() -> int {
        for (int i = 0; i < kIncrements; ++i) {
            // The lock lives for one pass of the loop, covering both the read and the write.
            // Without it both processes could read 41 and both write 42, losing one increment and
            // ending below 400.
            st::KeyLock lock("Software/Corvane/Counter", std::chrono::seconds(10));
            if (!lock.locked())
                return 30;
            int n = std::atoi(st::readValue("Software/Corvane/Counter", "N", "0").c_str());
            st::writeValue("Software/Corvane/Counter", "N", std::to_string(n + 1));
        }
        return 0;
    };
    pid_t a = startChild(incrementer);
    pid_t b = startChild(incrementer);
    EXPECT_EQ(waitChild(a), 0);
    EXPECT_EQ(waitChild(b), 0);
    EXPECT_EQ(st::readValue("Software/Corvane/Counter", "N", ""), std::to_string(2 * kIncrements));
}

TEST_F(SettingsStoreTest, KeyLockGivesUpAfterItsTimeout) {
    st::KeyLock holder("Software/Corvane/Log", std::chrono::seconds(1));
    ASSERT_TRUE(holder.locked());
    int code = runInChild([] {
        auto start = std::chrono::steady_clock::now();
        st::KeyLock waiter("Software/Corvane/Log", std::chrono::milliseconds(50));
        auto waited = std::chrono::steady_clock::now() - start;
        if (waiter.locked())
            return 1;
        // The lower bound shows that the waiter used its whole timeout and did not give up at
        // once. The upper one leaves room for a slow machine but still catches a wait that ignores
        // the timeout.
        return waited >= std::chrono::milliseconds(50) && waited < std::chrono::seconds(2) ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    // Unlike reads and writes, which throw for such a path, the lock just reports that it is not
    // held.
    EXPECT_FALSE(st::KeyLock("Software/../Log", std::chrono::milliseconds(1)).locked());
}

}  // namespace
