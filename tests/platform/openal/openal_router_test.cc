// Where the router finds the driver: the variable, the install layout and the
// build tree, in that order; and the built program finding the built driver.

#include "platform/openal/openal_router.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "slib/version.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::openal::driverLibraryCandidates;
using platform::openal::driverLibraryPath;
using platform::openal::kDriverLibraryVariable;
using platform::openal::Router;

// The version the driver reports through the three router calls, as the
// layout program asks for it; {-1, -1, -1} when any step fails.
std::vector<int> versionThrough(Router& router) {
    std::vector<int> version{-1, -1, -1};
    // A router with no driver behind it is expected to hand back null here, so the -1 triple
    // doubles as the result for a router that loaded nothing.
    void* device = router.openDevice("Quenvaris");
    if (device == nullptr)
        return version;
    using GetVersion = void (*)(int*, int*, int*);
    // The lookup yields an untyped pointer, so the cast must match the driver's signature: three
    // int pointers that it fills in. A null result skips the call but still reaches the close
    // below.
    auto getVersion = reinterpret_cast<GetVersion>(router.getProcAddress(device, "qvsGetVersion"));
    if (getVersion != nullptr)
        getVersion(&version[0], &version[1], &version[2]);
    router.closeDevice(device);
    return version;
}

std::vector<int> productVersion() {
    const slib::Version& v = slib::productVersion();
    return {v.major, v.minor, v.patch};
}

// Creates missing parent folders, then writes plain text. The temporary stream closes at the end
// of its statement, so the file is complete on return: it passes an existence check but cannot be
// loaded as a library.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "not a library";
}

class DriverLocation : public ::testing::Test {
protected:
    // The variable is "not set" when empty.
    qvtest::ScopedEnv unset{kDriverLibraryVariable, ""};
    qvtest::ScopedSettingsRoot settings;
    qvtest::TempDir dir;
};

TEST_F(DriverLocation, CandidatesAreTheInstallThenTheBuildLayout) {
    // The comparison is textual: the ".." stays unresolved in the result. For "/" the separator
    // must not be doubled, giving "/../lib" and not "//../lib".
    EXPECT_EQ(driverLibraryCandidates("/opt/qv/bin"),
              (std::vector<std::string>{"/opt/qv/bin/../lib/quenvaris/libquenvaris_oal.so",
                                        "/opt/qv/bin/../quorldll/libquenvaris_oal.so"}));
    EXPECT_EQ(driverLibraryCandidates("/"),
              (std::vector<std::string>{"/../lib/quenvaris/libquenvaris_oal.so",
                                        "/../quorldll/libquenvaris_oal.so"}));
    // An unknown program folder never turns into the working directory.
    EXPECT_TRUE(driverLibraryCandidates("").empty());
}

TEST_F(DriverLocation, TheFirstCandidateThatExistsWins) {
    const std::string program = dir.path() + "/prefix/bin";
    const std::string installed = program + "/../lib/quenvaris/libquenvaris_oal.so";
    const std::string built = program + "/../quorldll/libquenvaris_oal.so";
    // The candidate paths run through "bin/..", which the system can only walk when bin is a real
    // folder.
    fs::create_directories(program);
    struct Case {
        bool installed, built;
        std::string expected;
    };
    // With neither file present the answer is still the install path, not an empty string, so a
    // returned path is no proof that the file exists.
    for (const Case& c : std::vector<Case>{{false, false, installed},
                                           {false, true, built},
                                           {true, true, installed},
                                           {true, false, installed}}) {
        // Clears what the previous round left. Without this the last case, installed only, would
        // still find the built file of the case before it.
        fs::remove_all(dir.path() + "/prefix/lib");
        fs::remove_all(dir.path() + "/prefix/quorldll");
        if (c.installed)
            touch(installed);
        if (c.built)
            touch(built);
        EXPECT_EQ(driverLibraryPath(program), c.expected) << c.installed << c.built;
    }
}

TEST_F(DriverLocation, TheVariableOverridesEveryLayout) {
    const std::string program = dir.path() + "/bin";
    touch(program + "/../lib/quenvaris/libquenvaris_oal.so");
    // This path does not exist while the install candidate does, so the variable's value must be
    // returned as it stands, without an existence check.
    qvtest::ScopedEnv chosen(kDriverLibraryVariable, "/elsewhere/driver.so");
    EXPECT_EQ(driverLibraryPath(program), "/elsewhere/driver.so");
    EXPECT_EQ(driverLibraryPath(""), "/elsewhere/driver.so");
}

TEST_F(DriverLocation, NoFolderAndNoVariableLoadsNothing) {
    EXPECT_EQ(driverLibraryPath(""), "");
    // The braces matter: with parentheses this line would declare a function instead of a router.
    Router router{std::string()};
    EXPECT_FALSE(router.loaded());
    EXPECT_NE(router.loadError().find(kDriverLibraryVariable), std::string::npos)
        << router.loadError();
    EXPECT_EQ(versionThrough(router), (std::vector<int>{-1, -1, -1}));
}

TEST_F(DriverLocation, AFileThatIsNoLibraryLeavesTheRouterEmpty) {
    const std::string program = dir.path() + "/bin";
    touch(program + "/../lib/quenvaris/libquenvaris_oal.so");
    Router router(driverLibraryPath(program));
    EXPECT_FALSE(router.loaded());
    EXPECT_FALSE(router.loadError().empty());
    EXPECT_EQ(versionThrough(router), (std::vector<int>{-1, -1, -1}));
}

TEST_F(DriverLocation, TheOwnFolderIsTheRunningProgramsAbsoluteFolder) {
    const std::string own = platform::openal::ownProgramFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    // Compares the folders themselves and not their spelling, using the link Linux keeps to the
    // running executable.
    EXPECT_TRUE(fs::equivalent(own, fs::read_symlink("/proc/self/exe").parent_path()));
}

// The layout program in the build tree finds the driver the build made,
// without any variable, and reads its version through it.
TEST_F(DriverLocation, TheBuiltProgramFindsTheBuiltDriver) {
    const std::string programFolder = fs::path(QV_ROOMTUNE).parent_path().string();
    const std::string found = driverLibraryPath(programFolder);
    // Needed before the comparison below, because driverLibraryPath also returns a path when no
    // candidate exists, and fs::equivalent can throw for a missing file.
    ASSERT_TRUE(fs::exists(found)) << found;
    EXPECT_TRUE(fs::equivalent(found, QV_DRIVER_LIBRARY)) << found;
    Router router(found);
    ASSERT_TRUE(router.loaded()) << router.loadError();
    EXPECT_EQ(versionThrough(router), productVersion());
    // Pins the number itself, so a change of product version has to be made here too.
    EXPECT_EQ(productVersion(), (std::vector<int>{2, 7, 4}));
}

}  // namespace
