// ctest-label: threads
// The configuration monitor: an immediate first check, a changed document
// parked for the render thread, and a stop that does not wait for the
// period.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quorl/config_monitor.h"
#include "vell3core/config/config_test_helpers.h"

namespace {

using qvtest::config::ConfigStoreFixture;
using Clock = std::chrono::steady_clock;

class ConfigMonitor : public ConfigStoreFixture {
protected:
    bool waitForChecks(const quorl::ConfigMonitor& monitor, std::uint64_t count) {
        // Generous: a loaded machine may start the thread late.
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (monitor.getCheckCount() < count) {
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(ConfigMonitor, ChecksAtOnceAndParksAChangedDocument) {
    loadStored(qvtest::config::userConfiguration(3));
    ASSERT_TRUE(
        vell3::writeConfigurationXml(qvtest::config::textOf(qvtest::config::userConfiguration(2))));
    EXPECT_FALSE(changed());
    quorl::ConfigMonitor monitor;
    ASSERT_TRUE(waitForChecks(monitor, 1));
    EXPECT_TRUE(changed());
    EXPECT_EQ(pending().Engine.Order, 2);
    // The next check waits for the period.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(monitor.getCheckCount(), 1u);
}

TEST_F(ConfigMonitor, AStopCutsTheWaitShort) {
    loadStored(qvtest::config::userConfiguration(3));
    std::unique_ptr<quorl::ConfigMonitor> monitor(new quorl::ConfigMonitor());
    ASSERT_TRUE(waitForChecks(*monitor, 1));
    const auto before = Clock::now();
    monitor.reset();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_FALSE(changed());
}

}  // namespace
