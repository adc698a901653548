// ctest-label: threads
#include "slib/registry_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/exceptions.h"
#include "slib/registry_store.h"
#include "support/temp_dir.h"

namespace {

// Sets TZ for the test's lifetime and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// True when line is kind, a time stamp "YYYY-MM-DD hh:mm:ss.cc" and then
// exactly rest.
bool hasLineShape(const std::string& line, char kind, const std::string& rest) {
    const std::string shape = "K0000-00-00 00:00:00.00";
    if (line.size() != shape.size() + rest.size() || line[0] != kind)
        return false;
    for (std::size_t i = 1; i < shape.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i])
            return false;
    }
    return line.compare(shape.size(), std::string::npos, rest) == 0;
}

class RegistryLogTest : public ::testing::Test {
protected:
    std::string slot(std::uint32_t n) const { return store_.read(slib::logSlotPath(n), "<none>"); }
    std::string index() const { return store_.read("/Log/Index", "<none>"); }
    std::string userFile(const std::string& relative) const {
        return root_.path() + "/user/Software/Corvane/" + relative;
    }

    qvtest::ScopedSettingsRoot root_;
    ScopedTimeZone utc_{"UTC"};
    slib::RegistryStore store_{"Corvane", 0};
};

TEST(LogTimeStampTest, FormatsLocalTimeWithHundredths) {
    ScopedTimeZone utc("UTC");
    struct Case {
        std::int64_t seconds;
        std::int32_t microseconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00.00"},
        {1700000000, 999000, "2023-11-14 22:13:20.99"},
        {1700000000, 5000, "2023-11-14 22:13:20.00"},
        {1700000000, 10000, "2023-11-14 22:13:20.01"},
        {951782400, 120000, "2000-02-29 00:00:00.12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slib::formatLogTimeStamp({c.seconds, c.microseconds}), c.expected) << c.seconds;
    // Another zone moves the clock: POSIX "XXX-2" is two hours east of UTC.
    ScopedTimeZone east("XXX-2");
    EXPECT_EQ(slib::formatLogTimeStamp({1700000000, 0}), "2023-11-15 00:13:20.00");
}

TEST(LogSlotPathTest, ThreeDigits) {
    EXPECT_EQ(slib::logSlotPath(0), "/Log/000");
    EXPECT_EQ(slib::logSlotPath(7), "/Log/007");
    EXPECT_EQ(slib::logSlotPath(99), "/Log/099");
}

TEST_F(RegistryLogTest, FirstLineGoesToSlotOneInTheExactFormat) {
    slib::RegistryLog log("Corvane", "Quenvaris");
    const std::string before = slib::formatLogTimeStamp(slib::TimeStamp::now());
    log.log("Device opened.", false);
    const std::string after = slib::formatLogTimeStamp(slib::TimeStamp::now());

    EXPECT_EQ(index(), "1");
    const std::string line = slot(1);
    ASSERT_TRUE(hasLineShape(line, 'I', " Quenvaris: Device opened.")) << line;
    // The stamp is the time of the call (same fixed-width form, so text order
    // is time order).
    const std::string stamp = line.substr(1, 22);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(slot(0), "<none>");
    EXPECT_EQ(slot(2), "<none>");

    log.log("Bad thing.", true);
    EXPECT_EQ(index(), "2");
    EXPECT_TRUE(hasLineShape(slot(2), 'E', " Quenvaris: Bad thing.")) << slot(2);
}

TEST_F(RegistryLogTest, IndexNinetyNineWrapsToSlotZero) {
    ASSERT_TRUE(store_.write("/Log/Index", "99"));
    slib::RegistryLog("Corvane", "Quenvaris - Speaker Layout").log("wrapped", false);
    EXPECT_EQ(index(), "0");
    EXPECT_TRUE(slot(0).ends_with(" Quenvaris - Speaker Layout: wrapped")) << slot(0);
    EXPECT_EQ(slot(99), "<none>");
}

TEST_F(RegistryLogTest, ErrorLinesStopAfterTwentyFiveAndASuppressionLine) {
    slib::RegistryLog log("Corvane", "Quenvaris");
    for (int i = 1; i <= 27; ++i)
        log.log("error " + std::to_string(i), true);
    EXPECT_EQ(index(), "26");
    for (std::uint32_t i = 1; i <= 25; ++i) {
        EXPECT_TRUE(hasLineShape(slot(i), 'E', " Quenvaris: error " + std::to_string(i)))
            << slot(i);
    }
    EXPECT_TRUE(hasLineShape(slot(26), 'E', " Quenvaris: [Suppressing further errors.]"))
        << slot(26);
    EXPECT_EQ(slot(27), "<none>");
    // Information lines are not limited, and the limit belongs to the object.
    log.log("still informing", false);
    EXPECT_TRUE(slot(27).ends_with(": still informing"));
    log.log("error 28", true);
    EXPECT_EQ(index(), "27");
    slib::RegistryLog("Corvane", "Quenvaris").log("fresh object", true);
    EXPECT_EQ(index(), "28");
    EXPECT_TRUE(slot(28).ends_with(": fresh object"));
}

TEST_F(RegistryLogTest, UnusableIndexRestartsTheRingWithoutThrowing) {
    slib::RegistryLog log("Corvane", "Quenvaris");
    for (const char* garbage : {"abc", "-1", "12x", ""}) {
        SCOPED_TRACE(garbage);
        ASSERT_TRUE(store_.write("/Log/Index", garbage));
        EXPECT_NO_THROW(log.log(std::string("after ") + garbage, false));
        EXPECT_EQ(index(), "1");
        EXPECT_TRUE(slot(1).ends_with(std::string(": after ") + garbage));
    }
    // An index that cannot be read at all is replaced the same way.
    ASSERT_EQ(unlink(userFile("Log/Index").c_str()), 0);
    ASSERT_EQ(mkfifo(userFile("Log/Index").c_str(), 0600), 0);
    EXPECT_NO_THROW(log.log("after a pipe", false));
    EXPECT_EQ(index(), "1");
    EXPECT_TRUE(slot(1).ends_with(": after a pipe"));
}

TEST_F(RegistryLogTest, IndexThatCannotBeWrittenStillGivesEveryLineItsOwnSlot) {
    // A folder where the index belongs: it reads as missing and every write
    // of it fails.
    ASSERT_TRUE(store_.write("/Log/Index", "5"));
    ASSERT_EQ(unlink(userFile("Log/Index").c_str()), 0);
    ASSERT_EQ(mkdir(userFile("Log/Index").c_str(), 0700), 0);
    slib::RegistryLog first("Corvane", "Quenvaris");
    slib::RegistryLog second("Corvane", "Quenvaris");
    first.log("line 1", false);
    // The failure is reported once, right after the first line.
    EXPECT_TRUE(slot(1).ends_with(": line 1")) << slot(1);
    EXPECT_TRUE(hasLineShape(
        slot(2), 'E',
        " Quenvaris: The log index '/Log/Index' cannot be stored; this process numbers its "
        "log lines itself."))
        << slot(2);
    for (int n = 2; n <= 5; ++n)
        (n % 2 ? first : second).log("line " + std::to_string(n), false);
    for (std::uint32_t n = 2; n <= 5; ++n)
        EXPECT_TRUE(slot(n + 1).ends_with(": line " + std::to_string(n)))
            << n << " " << slot(n + 1);
    EXPECT_TRUE(slot(1).ends_with(": line 1"));
}

TEST_F(RegistryLogTest, StoreThatRefusesWritesDoesNotThrow) {
    // A value where the key "Log" belongs: neither the index nor any line can
    // be stored.
    ASSERT_TRUE(store_.write("/Log", "not a key"));
    slib::RegistryLog log("Corvane", "Quenvaris");
    EXPECT_NO_THROW(log.log("lost", false));
    EXPECT_NO_THROW(log.log("lost", true));
    EXPECT_EQ(store_.read("/Log", ""), "not a key");
    // So does an application key the store refuses.
    EXPECT_NO_THROW(slib::RegistryLog("..", "Quenvaris").log("lost", false));
}

TEST_F(RegistryLogTest, ClearEmptiesEveryValueAndTheNextLineGoesToSlotOne) {
    slib::RegistryLog writer("Corvane", "Quenvaris");
    for (int i = 0; i < 130; ++i)
        writer.log("line " + std::to_string(i), false);
    ASSERT_EQ(index(), "30");

    // The reader's object: empty source name, same key.
    slib::RegistryLog("Corvane", "").clear();
    EXPECT_EQ(index(), "0");
    for (std::uint32_t n = 0; n < slib::RegistryLog::kSlotCount; ++n)
        EXPECT_EQ(slot(n), "") << n;

    writer.log("after clear", false);
    EXPECT_EQ(index(), "1");
    EXPECT_TRUE(hasLineShape(slot(1), 'I', " Quenvaris: after clear"));
    EXPECT_EQ(slot(2), "");
}

TEST_F(RegistryLogTest, ClearThatCannotWriteThrows) {
    ASSERT_TRUE(store_.write("/Log", "not a key"));
    try {
        slib::RegistryLog("Corvane", "").clear();
        ADD_FAILURE() << "no exception";
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), "Failed to clear the log.");
    }
}

// A peer holds the ring's lock while a line waits for it. A peer that writes
// nothing is taken as hung: the line goes in unguarded after a second. A peer
// that keeps writing lines is alive: the line waits for it (here 2.5 s) and
// then takes the slot after the peer's last, up to 5 s; past that it goes in
// unguarded as well.
TEST_F(RegistryLogTest, ALineWaitsForTheRingWhileItsHolderKeepsWriting) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        bool peerWrites;         // the peer moves the index every 100 ms
        milliseconds peerHolds;  // the peer's hold ends by itself after this
        milliseconds least, most;
        bool waitsForThePeer;  // the line lands after the peer's last index
    } cases[] = {
        {"hung peer", false, milliseconds(4000), milliseconds(950), milliseconds(2500), false},
        {"busy peer", true, milliseconds(2500), milliseconds(2450), milliseconds(4000), true},
        {"endless peer", true, milliseconds(20000), milliseconds(4950), milliseconds(6500), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store_.write("/Log/Index", "10"));
        std::atomic<bool> lineDone{false};
        std::atomic<int> peerLast{10};
        std::atomic<int> peerState{0};  // 1: holds the lock, 2: could not take it
        std::thread peer([&] {
            const auto lock = store_.lockKey("/Log/Index", milliseconds(0));
            peerState = lock->locked() ? 1 : 2;
            const auto until = steady_clock::now() + c.peerHolds;
            while (!lineDone && steady_clock::now() < until) {
                std::this_thread::sleep_for(milliseconds(100));
                if (c.peerWrites) {
                    const int next = peerLast + 1;
                    store_.write("/Log/Index", std::to_string(next));
                    peerLast = next;
                }
            }
        });
        while (peerState == 0)
            std::this_thread::yield();
        if (peerState != 1) {
            peer.join();
            FAIL() << "the peer could not take the ring's lock";
        }

        const auto start = steady_clock::now();
        slib::RegistryLog("Corvane", "Quenvaris").log("waited", false);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
        lineDone = true;
        peer.join();

        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most);
        if (c.waitsForThePeer) {
            const std::string expected = std::to_string(peerLast + 1);
            EXPECT_EQ(index(), expected);
            EXPECT_TRUE(slot(peerLast + 1).ends_with(" Quenvaris: waited")) << slot(peerLast + 1);
        }
    }
}

// Four threads of one process, two sharing one log object and two with
// objects of their own, each log 25 lines: every line gets its own slot.
TEST_F(RegistryLogTest, ConcurrentThreadsNeverShareASlot) {
    slib::RegistryLog shared("Corvane", "Quenvaris");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, t] {
            slib::RegistryLog own("Corvane", "Quenvaris");
            slib::RegistryLog& log = t < 2 ? shared : own;
            for (int i = 0; i < 25; ++i)
                log.log("t" + std::to_string(t) + " n" + std::to_string(i), i % 2 == 0);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(index(), "0");
    std::set<std::string> seen;
    for (std::uint32_t n = 0; n < slib::RegistryLog::kSlotCount; ++n) {
        const std::string line = slot(n);
        ASSERT_GT(line.size(), 23u) << "slot " << n;
        EXPECT_TRUE(seen.insert(line.substr(23)).second) << "twice: " << line;
    }
    // The shared object wrote 13 + 13 error lines: its 26th is the suppression
    // line in place of one of them.
    EXPECT_EQ(seen.count(" Quenvaris: [Suppressing further errors.]"), 1u);
    EXPECT_EQ(seen.size(), 100u);
}

// Two processes with two threads each log 25 lines per thread: the hundred
// lines fill the hundred slots, none lost and none written twice. One process
// shares one log object between its threads; the other gives each thread its
// own object, which only the cross-process ring lock keeps apart.
TEST_F(RegistryLogTest, ConcurrentProcessesAndThreadsNeverShareASlot) {
    constexpr int kLinesPerThread = 25;
    auto logger = [](int process, bool sharedObject) {
        return [=]() -> int {
            auto shared = std::make_unique<slib::RegistryLog>("Corvane", "Quenvaris");
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t) {
                threads.emplace_back([&, t] {
                    slib::RegistryLog own("Corvane", "Quenvaris");
                    slib::RegistryLog& log = sharedObject ? *shared : own;
                    for (int i = 0; i < kLinesPerThread; ++i)
                        log.log("p" + std::to_string(process) + " t" + std::to_string(t) + " n" +
                                    std::to_string(i),
                                false);
                });
            }
            for (auto& thread : threads)
                thread.join();
            return 0;
        };
    };
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(logger(p, p == 0)());
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(index(), "0");  // 100 lines after an empty ring end in slot 0
    std::set<std::string> expected, seen;
    for (int p = 0; p < 2; ++p)
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < kLinesPerThread; ++i)
                expected.insert("p" + std::to_string(p) + " t" + std::to_string(t) + " n" +
                                std::to_string(i));
    const std::string prefix = " Quenvaris: ";
    for (std::uint32_t n = 0; n < slib::RegistryLog::kSlotCount; ++n) {
        const std::string line = slot(n);
        std::size_t at = line.find(prefix);
        ASSERT_NE(at, std::string::npos) << "slot " << n << ": " << line;
        EXPECT_TRUE(seen.insert(line.substr(at + prefix.size())).second) << "twice: " << line;
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
