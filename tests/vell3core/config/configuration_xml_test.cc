/*
 * Checks that the configuration text is stored per user, byte for byte, and that reading fails
 * with an exception when there is none. Each test creates its own settings root first, so values
 * left by other tests or by the real user play no part.
 */
#include "vell3core/config/configuration_xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "slib/exceptions.h"
#include "slib/registry_store.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace {

using qvtest::messageOf;

TEST(ConfigurationXml, NothingStoredIsAnError) {
    qvtest::ScopedSettingsRoot root;
    EXPECT_EQ(messageOf([] { vell3::readConfigurationXml(); }),
              "It appears that speakers have not yet been set up.");
    // A stored empty string counts as nothing stored.
    ASSERT_TRUE(vell3::writeConfigurationXml(""));
    EXPECT_THROW(vell3::readConfigurationXml(), slib::BadDataException);
}

TEST(ConfigurationXml, TextIsStoredUnderTheUsersSpeakersKey) {
    qvtest::ScopedSettingsRoot root;
    // The two escaped bytes are one UTF-8 character; they must reach the file unconverted.
    const std::string text = "<Configuration A=\"\xC3\xA9\"/>";
    ASSERT_TRUE(vell3::writeConfigurationXml(text));
    EXPECT_EQ(vell3::readConfigurationXml(), text);
    EXPECT_EQ(qvtest::readFileBytes(root.path() + "/user/Software/Corvane/Speakers/Configuration"),
              text);
}

TEST(ConfigurationXml, TheMachineWideValueIsNotAFallback) {
    qvtest::ScopedSettingsRoot root;
    // A machine-wide value (the scope-1 fall-back of other settings) is not
    // the user's configuration.
    const std::string machineFolder = root.path() + "/machine/Software/Corvane/Speakers";
    std::filesystem::create_directories(machineFolder);
    std::ofstream(machineFolder + "/Configuration", std::ios::binary) << "<X/>";
    // Proves that the machine-wide file is in the right place, so the exception below means it was
    // ignored, not missed.
    EXPECT_EQ(slib::RegistryStore("Corvane", 1).read("/Speakers/Configuration", ""), "<X/>");
    EXPECT_THROW(vell3::readConfigurationXml(), slib::BadDataException);
}

}  // namespace
