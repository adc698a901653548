// The device probe as a user runs it: listing from a private settings root,
// a test signal into a WAV file on the virtual clock, clear failures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

// One run's exit status, or -1 when the shell did not exit normally, with standard output and
// standard error merged in one text.
struct ProbeRun {
    int status;
    std::string output;
};

// Finds the probe from the test's own executable: for build/tests/x, two parent_path steps give
// build. args goes in unquoted, so callers quote the paths they pass. shellPrefix runs in the same
// shell ahead of the probe, so limits and traps it sets hold for the probe and end with that
// shell.
ProbeRun runProbe(const qvtest::TempDir& dir, const std::string& args,
                  const std::string& shellPrefix = "") {
    // Runs with the settings root the test has moved.
    // The program sits in the build tree beside tests/, where this test runs
    // from.
    std::string exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
        "/tools/dsprobe/dsprobe";
    std::string out = dir.file("probe.txt");
    std::string cmd = shellPrefix + "'" + exe + "' " + args + " > '" + out + "' 2>&1";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::readFileBytes(out)};
}

}  // namespace

TEST(DsProbe, ListsTheConfiguredDevicesAndTheSpeakerSetting) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    // root must already exist here, since it decides where the value is written and where the
    // probe will read it. The table has one device per line, with its fields separated by
    // semicolons.
    platform::settings::writeValue(
        "System/Audio", "Devices",
        "type=null; name=Quiet; channels=6\ntype=alsa; name=Gone; pcm=qv_no_such_pcm\n");
    ProbeRun r = runProbe(dir, "list");
    // A device that cannot be opened does not fail the listing: its reason is printed under its
    // entry and the status stays 0.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(
        r.output.find(
            " 0  Primary Sound Driver\n    module null, primary device\n    rates 100-200000 Hz"),
        std::string::npos)
        << r.output;
    // Index 0 is the primary device, so the configured rows start at 1.
    EXPECT_NE(r.output.find(" 1  Quiet\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 2  Gone\n"), std::string::npos) << r.output;
    // With the system's reason for the failed open.
    EXPECT_NE(r.output.find("cannot open: ALSA cannot open PCM 'qv_no_such_pcm' (" +
                            std::string(std::strerror(ENOENT)) + ")."),
              std::string::npos)
        << r.output;
    // The 6 comes from the channels=6 of the first row, as no SpeakerConfig is stored in this
    // root.
    EXPECT_NE(r.output.find(
                  "Speaker setting: 6 (5.1 (back)), default for the primary device's 6 channels"),
              std::string::npos)
        << r.output;
}

TEST(DsProbe, PlaysIntoAWavFileOnTheVirtualClock) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    platform::settings::writeValue("System/Audio", "SpeakerConfig", "3");
    std::string wav = dir.file("tone.wav");
    ProbeRun r =
        runProbe(dir, "play --wav '" + wav + "' --clock virtual --seconds 1.5 --rate 44100");
    // Stops here on failure, because the checks on the file mean nothing without a finished run.
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("4 channels at 44100 Hz (speaker setting 3, quad)"), std::string::npos)
        << r.output;
    std::string file = qvtest::readFileBytes(wav);
    // 1.5 s at 44100 Hz is 66150 frames of 16 bytes, 4 bytes for each of the 4 channels, after a
    // 68-byte header: 1058468 bytes in all. This must be an ASSERT, since the compare below throws
    // on a file shorter than 60 bytes.
    ASSERT_EQ(file.size(), 68u + 66150u * 16);
    // The chunk name takes bytes 60 to 63 and its four-byte length 64 to 67, so the samples start
    // at 68.
    EXPECT_EQ(file.compare(60, 4, "data"), 0);
}

// Status 1 stands for work that failed, such as a bad device table or a file that cannot be
// created; status 2 stands for a command line that was refused.
TEST(DsProbe, ExplainsFailures) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    platform::settings::writeValue("System/Audio", "Devices", "type=null\n");
    ProbeRun r = runProbe(dir, "list");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.output.find(
            "cannot list the devices: bad device table in the settings (System/Audio/Devices), "
            "line 1: missing 'name'"),
        std::string::npos)
        << r.output;
    // The bad device table is still in place, yet the message must be about the file.
    r = runProbe(dir, "play --wav '" + dir.file("no/such/dir.wav") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("creating the buffer failed (no driver): the file"), std::string::npos)
        << r.output;
    r = runProbe(dir, "play --seconds lots");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("bad option --seconds lots"), std::string::npos) << r.output;
    r = runProbe(dir, "play --volume");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("dsprobe: unknown option '--volume'"), std::string::npos) << r.output;
    r = runProbe(dir, "speakers 12");
    EXPECT_EQ(r.status, 2);
}

TEST(DsProbe, ConflictingOrEmptyOptionsAreErrors) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    const std::string wav = dir.file("x.wav");
    struct Case {
        std::string args;
        std::string message;
    };
    // The quotes in the first case reach the shell, so --wav gets an empty argument rather than
    // none. In the conflict cases the message names the two options in the order they were given.
    const Case cases[] = {
        {"play --wav ''", "dsprobe: --wav needs a file name"},
        {"play --wav '" + wav + "' --null",
         "dsprobe: --wav and --null both choose the output; give only one"},
        {"play --null --device 1",
         "dsprobe: --null and --device both choose the output; give only one"},
        {"play --device 0 --wav '" + wav + "'",
         "dsprobe: --device and --wav both choose the output; give only one"},
        {"play --wav a.wav --wav '" + wav + "'", "dsprobe: '--wav' is given more than once"},
        {"play --clock virtual", "dsprobe: --clock virtual needs --wav or --null"},
    };
    for (const Case& c : cases) {
        const ProbeRun r = runProbe(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << c.args << "\n" << r.output;
        // Every case shares this path, so the check after each run shows that a refused command
        // line did not create the file.
        EXPECT_FALSE(std::filesystem::exists(wav)) << c.args;
    }
}

TEST(DsProbe, DeviceAndFileFailuresGiveTheSystemsReason) {
    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir dir;
    ProbeRun r = runProbe(dir, "play --wav '" + dir.file("no/such/dir.wav") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot be created (No such file or directory)."), std::string::npos)
        << r.output;

    // The capture outgrows what the file may hold (a file-size limit stands in
    // for a full disk): the probe says so in the system's words and does not
    // claim to have written the file.
    r = runProbe(dir, "play --wav '" + dir.file("big.wav") + "' --clock virtual --seconds 5",
                 "trap '' XFSZ; ulimit -f 64; ");
    // An ignored signal stays ignored in the programs a shell starts, so the write that passes the
    // limit returns EFBIG to the probe. Without the trap, XFSZ would kill the probe before it
    // could report anything, and the status would not be 1.
    EXPECT_EQ(r.status, 1) << r.output;
    // The expected words come from strerror in this process, so the check does not fix the C
    // library's wording for EFBIG.
    EXPECT_NE(r.output.find("the device stopped working while playing: " +
                            std::string(std::strerror(EFBIG)) + "."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("written to"), std::string::npos) << r.output;
}
