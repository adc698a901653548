// ctest-label: threads
// The configuration store used at once by the monitor, the render thread, API
// threads and a writer standing in for the layout program.

#include "vell3core/config/config_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config_test_helpers.h"
#include "vell3core/config/engine_log.h"

namespace {

using vell3::Configuration;
using namespace qvtest::config;

using ConfigStoreThreads = ConfigStoreFixture;

TEST_F(ConfigStoreThreads, MonitorRenderThreadReadersAndWriterTogether) {
    constexpr int kRounds = 150;
    writeFromAnotherProcess(textOf(userConfiguration(3)));
    std::atomic<bool> writerDone{false};

    // The layout program: a new document now and then.
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i)
            vell3::writeConfigurationXml(textOf(userConfiguration(1 + i % 5)));
        writerDone = true;
    });
    // The monitor.
    std::thread monitor([&] {
        while (!writerDone)
            quorl::checkConfigurationChange();
    });
    // The render thread: takes changes over and sometimes stores its own copy.
    std::thread render([&] {
        int round = 0;
        while (!writerDone) {
            Configuration copy;
            {
                slib::MutexLock lock(quorl::configurationMutex());
                quorl::ensureConfigurationLoaded();
                if (quorl::isConfigurationChanged())
                    quorl::takeOverPendingConfiguration();
                copy = quorl::activeConfiguration();
            }
            if (++round % 10 == 0)
                quorl::storeConfiguration(copy);
        }
    });
    // API threads.
    std::vector<const char*> lists(2, nullptr);
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            while (!writerDone) {
                const Configuration active = quorl::copyActiveConfiguration();
                EXPECT_GE(active.Engine.Order, 1);
                EXPECT_LE(active.Engine.Order, 5);
                quorl::getEngineLog();
                lists[r] = quorl::getDeviceSpecifierList();
            }
        });
    }
    writer.join();
    monitor.join();
    render.join();
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(lists[0], lists[1]);

    // Once everything is quiet, the last document is taken over.
    const Configuration last = userConfiguration(4);
    vell3::writeConfigurationXml(textOf(last));
    quorl::checkConfigurationChange();
    slib::MutexLock lock(quorl::configurationMutex());
    if (quorl::isConfigurationChanged())
        quorl::takeOverPendingConfiguration();
    EXPECT_EQ(quorl::activeConfiguration(), last);
}

TEST_F(ConfigStoreThreads, ConcurrentFirstUsesLoadOnce) {
    writeFromAnotherProcess(textOf(userConfiguration(2)));
    std::vector<std::thread> threads;
    std::vector<int> orders(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            if (i % 2 == 0)
                quorl::getDeviceSpecifierList();
            orders[i] = quorl::copyActiveConfiguration().Engine.Order;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int order : orders)
        EXPECT_EQ(order, 2);
    EXPECT_TRUE(loggedLines().empty());
}

}  // namespace
