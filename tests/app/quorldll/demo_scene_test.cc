// The demo scene, an ordinary OpenAL program linked against the system's
// library, played on the built driver into the capture device on the virtual
// clock; and the level report that the main job prints from the capture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "app/quorldll/capture_analysis.h"
#include "platform/dsound/wav_writer.h"
#include "quorl/engine_test_support.h"

namespace {

const std::string kDriverDir = QV_DRIVER_DIR;
const std::string kDemo = QV_DEMO_PROGRAM;
const std::string kLevels = QV_LEVELS_PROGRAM;

class DemoScene : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        if (kDemo.empty())
            GTEST_SKIP() << "built without the system's OpenAL headers: no demo program";
        EngineFixture::SetUp();
    }
    // Runs a shell command; its output lands in a file of the test's folder.
    std::string run(const std::string& command, int& status) {
        const std::string out = root.path() + "/output.txt";
        status = std::system((command + " > '" + out + "' 2>&1").c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The first level on the report's line of one speaker.
    static double levelOf(const std::string& report, const std::string& speaker) {
        const std::size_t at = report.find("  " + speaker + " ");
        if (at == std::string::npos)
            return NAN;
        return std::strtod(report.c_str() + at + 2 + speaker.size(), nullptr);
    }
};

// The chord at the listener's left closes the scene: over its last part the
// left speakers of a 5.1 layout carry the sound; the level report says so.
TEST_F(DemoScene, ChordAtTheLeftEndsInTheLeftSpeakers) {
    pipetest::setSpeakerSetting(platform::dsound::kSpeakerFivePointOne);
    enginetest::storeDocument(enginetest::engineConfiguration(3, false));
    int status = -1;
    const std::string output =
        run("LD_LIBRARY_PATH='" + kDriverDir + "' timeout 120 '" + kDemo + "' --seconds 3", status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Renderer: Quenvaris"), std::string::npos) << output;
    EXPECT_NE(output.find("(with reverb)"), std::string::npos) << output;

    const apitest::Capture out = apitest::readCaptureFile(capture);
    ASSERT_EQ(out.channels, 6);  // FL FR FC LFE BL BR
    // The end of the sound: the last frame at -60 dBFS or more.
    std::size_t end = out.frames();
    while (end > 0) {
        bool loud = false;
        for (int c = 0; c < 6; ++c)
            loud = loud || std::fabs(out.at(end - 1, c)) >= 1e-3;
        if (loud)
            break;
        --end;
    }
    const std::size_t rate =
        48000;  // at least; a longer window only reaches further into the chord
    ASSERT_GT(end, 3 * rate / 2) << "too little sound in the capture";
    // Before the chord the moving sources sound everywhere.
    EXPECT_GT(out.energy(0, end - rate, 1), 0.0);
    EXPECT_GT(out.energy(0, end - rate, 5), 0.0);
    // The chord lasts 0.6 s; its last 0.4 s.
    const std::size_t from = end - rate * 4 / 10;
    double e[6];
    for (int c = 0; c < 6; ++c)
        e[c] = out.energy(from, end, c);
    const double left = e[0] + e[4], right = e[1] + e[5];
    EXPECT_GT(left, 10.0 * right) << "left " << left << " right " << right;
    for (int c : {1, 2, 5})
        EXPECT_GT(std::max(e[0], e[4]), e[c]) << c;

    const std::string report =
        run("'" + kLevels + "' '" + capture + "' --tail 0.4 --check-left", status);
    EXPECT_EQ(status, 0) << report;
    for (const char* line :
         {"Front left", "Back right", "LFE", "Left check passed: the last sound is loudest in "})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// The level report's check fails when the last sound is not on the left.
TEST_F(DemoScene, LevelCheckTellsWhereTheLastSoundWas) {
    struct Case {
        int loudChannel;  // in a stereo file
        int exitStatus;
        const char* verdict;
    };
    for (const Case c : {Case{0, 0, "Left check passed"}, Case{1, 1, "Left check FAILED"}}) {
        const std::string path = root.path() + "/stereo.wav";
        platform::dsound::WavWriter writer;
        platform::dsound::WaveFormatExtensible format;
        format.channels = 2;
        format.samplesPerSec = 48000;
        format.bitsPerSample = 32;
        format.validBitsPerSample = 32;
        format.blockAlign = 8;
        format.avgBytesPerSec = 48000 * 8;
        format.channelMask = 0x3;
        ASSERT_TRUE(writer.open(path, format));
        std::vector<std::int32_t> frames(2 * 48000, 0);
        for (std::size_t i = 0; i < 48000; ++i) {
            frames[2 * i + c.loudChannel] =
                static_cast<std::int32_t>(1e9 * std::sin(0.05 * double(i)));
            frames[2 * i + 1 - c.loudChannel] =
                static_cast<std::int32_t>(1e7 * std::sin(0.05 * double(i)));
        }
        ASSERT_TRUE(writer.append(frames.data(), frames.size() * 4));
        ASSERT_TRUE(writer.close());
        int status = -1;
        const std::string report =
            run("'" + kLevels + "' '" + path + "' --tail 0.5 --check-left", status);
        ASSERT_TRUE(WIFEXITED(status)) << report;
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << report;
        EXPECT_NE(report.find(c.verdict), std::string::npos) << report;
        // A sine of amplitude 1e9 / 2^31: RMS -9.65 dBFS.
        EXPECT_NEAR(levelOf(report, c.loudChannel == 0 ? "Front left" : "Front right"), -9.65, 0.06)
            << report;
    }
}

// A plain 16-bit PCM file without a channel mask, as ALSA's tee plugin writes
// it: the usual speaker order for the channel count, levels in dBFS.
TEST_F(DemoScene, LevelsOfPlainPcm16) {
    const std::string path = root.path() + "/plain.wav";
    const std::uint32_t frames = 48000, channels = 6, dataBytes = frames * channels * 2;
    std::string bytes = "RIFF";
    const auto put = [&bytes](std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(48000, 4);
    put(48000 * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
    // Back left at full scale, front right at a quarter, the others silent.
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double s = std::sin(2.0 * M_PI * 1000.0 * f / 48000.0);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double v = c == 4 ? s : c == 1 ? 0.25 * s : 0.0;
            put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(v * 32767.0))), 2);
        }
    }
    std::ofstream(path, std::ios::binary) << bytes;
    int status = -1;
    const std::string report =
        run("'" + kLevels + "' '" + path + "' --tail 0.5 --check-left", status);
    EXPECT_EQ(status, 0) << report;
    // Levels are printed to 0.1 dB.
    EXPECT_NEAR(levelOf(report, "Back left"), -3.01, 0.06) << report;     // a full-scale sine
    EXPECT_NEAR(levelOf(report, "Front right"), -15.05, 0.06) << report;  // a quarter of it
    EXPECT_EQ(levelOf(report, "Front centre"), -INFINITY) << report;
    EXPECT_NE(report.find("6 channels, 48000 Hz, 1.00 s"), std::string::npos) << report;
}

}  // namespace
