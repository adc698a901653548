// `cmake --install <build> --prefix P` into a temporary prefix: what lands
// where, the installed layout program finding the installed driver, the
// installed format library being whole, and the installed programs working
// together as README's install section describes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/openal/openal_router.h"
#include "support/gui/gui_environment.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the (only) component keeps the build's install_manifest.txt,
        // which lists what a user installed and is what removes it again.
        int status = -1;
        const std::string log =
            run("'" + std::string(QV_CMAKE_COMMAND) + "' --install '" + QV_BUILD_DIR +
                    "' --component Unspecified --prefix '" + prefix + "'",
                &status);
        ASSERT_EQ(status, 0) << log;
    }

    // Runs a shell command with its output in a file of the test's folder.
    std::string run(const std::string& command, int* status = nullptr) {
        const std::string out = work.path() + "/output.txt";
        const int rc = std::system((command + " > '" + out + "' 2>&1").c_str());
        if (status != nullptr)
            *status = rc;
        return readText(out);
    }

    // The installed programs use the installed format library and a silent
    // output, set up with the installed tools themselves.
    void registerLibraryAndSilentOutput() {
        int status = -1;
        std::string out =
            run("'" + prefix + "/bin/qvlibbuild' --register '" + library + "'", &status);
        ASSERT_EQ(status, 0) << out;
        out = run("'" + prefix + "/bin/qvsettings' devices 'type=null; name=Silent; channels=2'",
                  &status);
        ASSERT_EQ(status, 0) << out;
    }

    qvtest::ScopedSettingsRoot settings;
    qvtest::ScopedEnv unset{platform::openal::kDriverLibraryVariable, ""};
    qvtest::TempDir work;
    qvtest::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", work.path()};
    const std::string prefix = work.path() + "/prefix";
    const std::string driverFolder = prefix + "/lib/quenvaris";
    const std::string library = prefix + "/share/quenvaris/quenvaris.afl";
};

TEST_F(InstalledTree, TheProgramsAreInBin) {
    for (const char* name : {"roomtune", "qvlib", "dsprobe", "qvsettings", "qvlibbuild"}) {
        const fs::path program = prefix + "/bin/" + name;
        ASSERT_TRUE(fs::is_regular_file(program)) << program;
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none)
            << program;
    }
}

// Nothing lands where the loader looks by default: the driver and its
// libopenal.so.1 link are alone in a folder of their own.
TEST_F(InstalledTree, TheDriverHasAFolderOfItsOwn) {
    EXPECT_EQ(namesIn(prefix + "/lib"), (std::set<std::string>{"quenvaris"}));
    EXPECT_EQ(namesIn(driverFolder),
              (std::set<std::string>{"libquenvaris_oal.so", "libopenal.so.1"}));
    const fs::path link = driverFolder + "/libopenal.so.1";
    ASSERT_TRUE(fs::is_symlink(link));
    // Relative, so that the installed tree can be moved as a whole.
    EXPECT_EQ(fs::read_symlink(link), "libquenvaris_oal.so");
    EXPECT_TRUE(fs::equivalent(link, driverFolder + "/libquenvaris_oal.so"));
}

TEST_F(InstalledTree, TheInstalledProgramFindsTheInstalledDriver) {
    const std::string found = platform::openal::driverLibraryPath(prefix + "/bin");
    ASSERT_TRUE(fs::exists(found)) << found;
    EXPECT_TRUE(fs::equivalent(found, driverFolder + "/libquenvaris_oal.so")) << found;

    platform::openal::Router router(found);
    ASSERT_TRUE(router.loaded()) << router.loadError();
    void* device = router.openDevice("Quenvaris");
    ASSERT_NE(device, nullptr);
    using GetVersion = void (*)(int*, int*, int*);
    auto getVersion = reinterpret_cast<GetVersion>(router.getProcAddress(device, "qvsGetVersion"));
    ASSERT_NE(getVersion, nullptr);
    int version[3] = {-1, -1, -1};
    getVersion(&version[0], &version[1], &version[2]);
    router.closeDevice(device);
    EXPECT_EQ(version[0], 2);
    EXPECT_EQ(version[1], 7);
    EXPECT_EQ(version[2], 4);
}

// Every transform the installed library names is there: converting it reads
// each one, and fails on the first that is missing.
TEST_F(InstalledTree, TheInstalledFormatLibraryIsWhole) {
    int status = -1;
    const std::string out = run("'" + prefix + "/bin/qvlib' --read-only convert '" + library +
                                    "' '" + work.path() + "/copy.dfl'",
                                &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(work.path() + "/copy.dfl")) << out;
    // The design figures come along; the plots and the save lock do not.
    EXPECT_TRUE(fs::exists(prefix + "/share/quenvaris/decoders.txt"));
    EXPECT_FALSE(fs::exists(prefix + "/share/quenvaris/plots"));
    EXPECT_FALSE(fs::exists(library + ".lock"));
}

TEST_F(InstalledTree, AnOpenalProgramRunsOnTheInstalledDriver) {
#ifdef QV_SANITIZED
    GTEST_SKIP() << "a sanitized driver cannot be loaded into an unsanitized program";
#endif
    registerLibraryAndSilentOutput();
    int status = -1;
    const std::string report =
        run("LD_LIBRARY_PATH='" + driverFolder + "' timeout 60 openal-info", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("OpenAL renderer string: Quenvaris v2.7.4zq"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("Failed to set a context"), std::string::npos) << report;
}

TEST_F(InstalledTree, TheInstalledLayoutProgramReportsOnTheInstalledLibrary) {
    qvtest::ensureGui();
    registerLibraryAndSilentOutput();
    int status = -1;
    const std::string report = run("'" + prefix + "/bin/roomtune' -r", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(
        report.find(
            "Pipe: Primary Sound Driver\nChannels: 2\nConversion: fsa1->stereo(maxre,lossy)\n"),
        std::string::npos)
        << report;
}

}  // namespace
