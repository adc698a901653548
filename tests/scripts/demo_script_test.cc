// The main job's demo step (scripts/demo) as a user with settings of their
// own meets it: the demo plays, and afterwards every stored setting is byte
// for byte what it was, the device table above all.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kSourceDir = QV_SOURCE_DIR;
const std::string kBuildDir = QV_BUILD_DIR;
const std::string kLibrary = QV_LIBRARY_DIR;

// Every file below a folder, by its path relative to the folder.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] =
                qvtest::readFileBytes(entry.path().string());
    }
    return files;
}

struct ScriptRun {
    int status;
    std::string output;
};

// Runs scripts/demo; prefix goes before bash (a time limit by default).
ScriptRun runDemo(const qvtest::TempDir& dir, const std::string& arguments,
                  const std::string& prefix = "timeout 120") {
    const std::string out = dir.file("demo-output.txt");
    const std::string command = "QV_BUILD_DIR='" + kBuildDir + "' " + prefix + " bash '" +
                                kSourceDir + "/scripts/demo' " + arguments + " > '" + out +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::readFileBytes(out)};
}

class DemoScript : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef QV_SANITIZED
        GTEST_SKIP() << "a sanitized driver cannot be loaded into the unsanitized OpenAL router";
#endif
        if (!QV_HAVE_DEMO)
            GTEST_SKIP() << "built without the system's OpenAL headers: no demo program";
        // The user's own library, copied: the driver may add transforms to it.
        fs::create_directory(work.file("library"));
        for (const auto& entry : fs::directory_iterator(kLibrary)) {
            if (entry.is_regular_file())
                fs::copy_file(entry.path(),
                              work.file("library/" + entry.path().filename().string()));
        }
    }
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir work;
};

TEST_F(DemoScript, PlaysAndLeavesEveryStoredSettingAsItWas) {
    namespace settings = platform::settings;
    settings::writeValue("System/Audio", "Devices",
                         "# my own\ntype=null; name=Living room; channels=8\n");
    settings::writeValue("System/Audio", "SpeakerConfig", "8");
    settings::writeValue("Software/Corvane/Formats", "AFL", work.file("library/quenvaris.afl"));
    const std::map<std::string, std::string> before = filesBelow(root.path());

    const ScriptRun run =
        runDemo(work, "--wav --virtual-clock --seconds 3 --out '" + work.file("demo") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // The user's speaker setting reached the demo: 8 is 7.1 (surround).
    EXPECT_NE(run.output.find("Speaker setting: 8"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Left check passed"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(work.file("demo/capture.wav")));

    EXPECT_EQ(filesBelow(root.path()), before);
}

// A demo that cannot start shows the driver's log of its run, and still
// leaves the user's settings alone.
TEST_F(DemoScript, AFailedDemoShowsItsLogAndChangesNothing) {
    namespace settings = platform::settings;
    settings::writeValue("System/Audio", "Devices", "type=null; name=Mine\n");
    const std::map<std::string, std::string> before = filesBelow(root.path());
    // No format library is set, so the driver cannot start.
    const ScriptRun run =
        runDemo(work, "--wav --virtual-clock --seconds 2 --out '" + work.file("demo") + "'");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("No format library is configured."), std::string::npos) << run.output;
    EXPECT_EQ(filesBelow(root.path()), before);
}

// Killed while it plays, the demo still leaves the user's settings as they
// were and removes its own settings folder.
TEST_F(DemoScript, AnInterruptedDemoLeavesNothingBehind) {
    namespace settings = platform::settings;
    settings::writeValue("System/Audio", "Devices", "type=null; name=Mine\n");
    settings::writeValue("Software/Corvane/Formats", "AFL", work.file("library/quenvaris.afl"));
    const std::map<std::string, std::string> before = filesBelow(root.path());
    const std::string scratch = work.file("tmp");
    fs::create_directory(scratch);
    for (const char* signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        // On the real clock the scene is still playing when the signal comes.
        const ScriptRun run = runDemo(work, "--wav --seconds 20 --out '" + work.file("demo") + "'",
                                      "TMPDIR='" + scratch + "' timeout -s " + signal + " 3");
        EXPECT_EQ(run.status, 124) << run.output;  // timeout's status: it had to stop it
        std::string left;
        for (const auto& entry : fs::recursive_directory_iterator(scratch))
            left += " " + entry.path().string();
        EXPECT_EQ(left, "") << "the demo's settings folder was left behind";
        EXPECT_EQ(filesBelow(root.path()), before);
    }
}

}  // namespace
