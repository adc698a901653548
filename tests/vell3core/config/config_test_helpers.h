#pragma once
// Shared by the tests of the driver's configuration store: documents, a
// writer in another process, the log ring's lines, and a fixture with a
// private settings root, fresh process-wide state and a fixed performance
// rating.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "math/performance_test.h"
#include "platform/cpu/cpu_info.h"
#include "slib/conversions.h"
#include "slib/log.h"
#include "slib/registry_log.h"
#include "slib/registry_store.h"
#include "support/temp_dir.h"
#include "vell3core/config/config_store.h"
#include "vell3core/config/configuration.h"
#include "vell3core/config/configuration_xml.h"

namespace qvtest::config {

using vell3::Configuration;

// Every rating lands in the top band; the tests must not spend a second per
// load measuring the processor.
inline double fastRating() { return 100.0; }

// The engine settings that a load without a usable document ends with.
inline Configuration autoselectedDefaults() {
    Configuration config;
    slib::NullLog log;
    config.setDefaults();
    config.Engine.autoselect(log, platform::cpu::processorCount(), fastRating());
    return config;
}

inline vell3::spk::LayoutPtr stereoLayout() {
    vell3::spk::LayoutPtr layout(new vell3::spk::Layout());
    layout->Format = "Stereo";
    layout->Method = "Basic";
    layout->PipeFramework = "DirectSound";
    layout->PipeDevice = "Primary";
    layout->Gain = 1.0f;
    for (int i = 0; i < 2; ++i) {
        vell3::spk::Speaker& s = layout->speakers().append();
        s = vell3::spk::Speaker();
        s.Label = i == 0 ? "Left" : "Right";
        s.Location.x = 1.0;
        s.Location.y = i == 0 ? 0.5 : -0.5;
        vell3::spk::Channel& c = layout->channels().append();
        c = vell3::spk::Channel();
        c.PipePlaybackChannel = std::to_string(i + 1);
        c.Gain = 1.0;
    }
    return layout;
}

inline Configuration userConfiguration(int order) {
    Configuration config;
    config.append() = stereoLayout();
    config.SelectedName = "Stereo";
    config.Engine.Order = order;
    return config;
}

inline std::string textOf(const Configuration& config) {
    std::unique_ptr<slib::SXMLNode> document(config.write());
    return document->toText(slib::SXMLNode::styleCompact);
}

inline std::string storedText() {
    return slib::RegistryStore("Corvane", 0).read(vell3::configurationValuePath, "");
}

// Stores text the way the layout program does: from another process.
inline void writeFromAnotherProcess(const std::string& text) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(vell3::writeConfigurationXml(text) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

// The lines of the log ring in the order written (the ring never wraps in
// these tests), each without its time stamp: kind + " Quenvaris: " + message.
inline std::vector<std::string> loggedLines() {
    const slib::RegistryStore store("Corvane", 0);
    std::vector<std::string> lines;
    const std::string index = store.read("/Log/Index", "");
    if (index.empty())
        return lines;
    const std::uint64_t newest = slib::parseUnsigned(index);
    for (std::uint32_t slot = 1; slot <= newest; ++slot) {
        const std::string line = store.read(slib::logSlotPath(slot), "");
        // The logger moves the index before it writes the line: read while
        // a thread logs, the newest slot may still be empty.
        if (line.size() < 23)
            continue;
        // Kind, then the 22-character time stamp.
        lines.push_back(line.substr(0, 1) + line.substr(23));
    }
    return lines;
}

inline std::string autoselectLine() {
    return "I Quenvaris: Autoselecting game settings using performance rating " +
           std::to_string(platform::cpu::processorCount()) + "@10000.";
}

class ConfigStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::resetConfigurationStateForTests();
        previousRating = hcml::performance::setRatingSource(fastRating);
    }
    void TearDown() override {
        hcml::performance::setRatingSource(previousRating);
        quorl::resetConfigurationStateForTests();
    }

    // Loads `config` as the driver's active configuration through the store.
    void loadStored(const Configuration& config) {
        writeFromAnotherProcess(textOf(config));
        slib::MutexLock lock(quorl::configurationMutex());
        quorl::loadConfiguration();
    }

    bool changed() {
        slib::MutexLock lock(quorl::configurationMutex());
        return quorl::isConfigurationChanged();
    }

    Configuration pending() {
        slib::MutexLock lock(quorl::configurationMutex());
        return quorl::pendingConfiguration();
    }

    qvtest::ScopedSettingsRoot root;
    hcml::performance::RatingSource previousRating = nullptr;
};

}  // namespace qvtest::config
