// The built driver library: its exported names, its libopenal.so.1 link, and
// an unmodified OpenAL program (Debian's openal-info) running on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/quorldll/lookup_tables.h"
#include "quorl/engine_test_support.h"

namespace {

const std::string kDriverDir = QV_DRIVER_DIR;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The comma-separated list that a report prints, wrapped and indented, on
// the lines after `heading`, joined with single spaces.
std::string listAfter(const std::string& report, const std::string& heading) {
    std::size_t at = report.find(heading + "\n");
    if (at == std::string::npos)
        return "(no " + heading + ")";
    at += heading.size() + 1;
    std::string list;
    while (at < report.size() && report.compare(at, 4, "    ") == 0) {
        const std::size_t end = std::min(report.find('\n', at), report.size());
        if (!list.empty())
            list += ' ';
        list += report.substr(at + 4, end - at - 4);
        at = end + 1;
    }
    return list;
}

class DriverLibrary : public enginetest::EngineFixture {
protected:
    // Runs a shell command with its output in a file of the test's folder.
    std::string run(const std::string& command, int* status = nullptr) {
        const std::string out = root.path() + "/output.txt";
        const int rc = std::system((command + " > '" + out + "' 2>&1").c_str());
        if (status != nullptr)
            *status = rc;
        return readText(out);
    }
};

TEST_F(DriverLibrary, ExportsExactlyTheEntryPoints) {
    int status = -1;
    const std::string listing =
        run("nm -D --defined-only '" + kDriverDir + "/libquenvaris_oal.so'", &status);
    ASSERT_EQ(status, 0) << listing;
    std::set<std::string> exported;
    std::istringstream lines(listing);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        exported.insert(name);

    std::set<std::string> expected;
    for (const quorl::NamedFunction* e = quorl::kAlcFunctionTable; e->name != nullptr; ++e)
        expected.insert(e->name);
    for (const quorl::NamedFunction* e = quorl::kAlFunctionTable; e->name != nullptr; ++e)
        expected.insert(e->name);
    EXPECT_EQ(expected.size(), 130u);
    EXPECT_EQ(exported, expected);
}

TEST_F(DriverLibrary, TheOpenalLinkIsTheDriver) {
    const std::filesystem::path link = kDriverDir + "/libopenal.so.1";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::equivalent(link, kDriverDir + "/libquenvaris_oal.so"));
}

TEST_F(DriverLibrary, OpenalInfoRunsOnTheDriver) {
#ifdef QV_SANITIZED
    GTEST_SKIP() << "a sanitized driver cannot be loaded into an unsanitized program";
#endif
    enginetest::storeDocument(enginetest::engineConfiguration(1));
    int status = -1;
    // The settings root of this test reaches the program through its
    // environment.
    const std::string report =
        run("LD_LIBRARY_PATH='" + kDriverDir + "' timeout 60 openal-info", &status);
    EXPECT_EQ(status, 0) << report;
    for (const char* expected :
         {"Default playback device: Quenvaris", "OpenAL renderer string: Quenvaris v2.7.4zq",
          "OpenAL version string: 1.1", "ALC_EXT_EFX", "ALC_ENUMERATE_ALL_EXT", "AL_EXT_FOLDBACK",
          "AL_EXT_STEREO_ANGLES", "EFX version: 1.1", "Max auxiliary sends: 4"}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }
    EXPECT_EQ(report.find("Failed to set a context"), std::string::npos) << report;
    // The effects and filters it finds by probing: exactly the supported ones.
    EXPECT_EQ(listAfter(report, "Supported filters:"), "Low-pass, High-pass, Band-pass") << report;
    EXPECT_EQ(
        listAfter(report, "Supported effects:"),
        "EAX Reverb, Reverb, Chorus, Distortion, Echo, Flanger, Ring Modulator, Compressor, Equalizer, "
        "Dedicated Dialog, Dedicated LFE")
        << report;
}

}  // namespace
