/*
 * Checks that the engine log is chosen by the active configuration's IsReadOnly flag: the registry
 * log normally, the null log when set. The fixture gives each test fresh store state.
 */
#include "vell3core/config/engine_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_helpers.h"
#include "vell3core/config/config_store.h"

namespace {

using vell3::Configuration;
using namespace qvtest::config;

using EngineLog = ConfigStoreFixture;

TEST_F(EngineLog, EngineLogFollowsReadOnly) {
    Configuration config = userConfiguration(3);
    loadStored(config);
    // Addresses are compared, as the identity of the log matters; the cast gives both sides the
    // base class pointer type.
    EXPECT_EQ(&quorl::getEngineLog(), static_cast<slib::Log*>(&quorl::engineRegistryLog()));

    config.Engine.IsReadOnly = true;
    EXPECT_TRUE(quorl::storeConfiguration(config));
    slib::Log& log = quorl::getEngineLog();
    EXPECT_EQ(&log, static_cast<slib::Log*>(&quorl::engineNullLog()));
    log.log("dropped", true);
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(EngineLog, EngineLogLoadsTheConfigurationFirst) {
    Configuration config = userConfiguration(3);
    config.Engine.IsReadOnly = true;
    writeFromAnotherProcess(textOf(config));
    // Nothing is loaded yet, so this call must load the stored document to learn about IsReadOnly.
    EXPECT_EQ(&quorl::getEngineLog(), static_cast<slib::Log*>(&quorl::engineNullLog()));
    slib::MutexLock lock(quorl::configurationMutex());
    EXPECT_TRUE(quorl::isConfigurationLoaded());
}

TEST_F(EngineLog, EngineRegistryLogWritesQuenvarisLines) {
    quorl::engineRegistryLog().log("hello", false);
    EXPECT_EQ(loggedLines(), std::vector<std::string>{"I Quenvaris: hello"});
    EXPECT_EQ(&quorl::engineRegistryLog(), &quorl::engineRegistryLog());
}

}  // namespace
