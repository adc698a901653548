// The frame every entry point shares: the two error cells, the context check
// that comes before every argument check, failure logging and the exception
// path.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "vell3core/config/config_test_helpers.h"
#include "vell3core/config/configuration_xml.h"

namespace {

using apitest::BareContextTest;
using apitest::clearErrors;

// Provokes refusals through the AL and ALC entry points, then checks what is left behind: an error
// code that alGetError or alcGetError hands out once, and sometimes a line in the log. The log
// part depends on the stored configuration, so those tests first set it with useSettings and
// afterwards search the captured log with failureLines. Reading an error also empties its cell, so
// the order of calls matters: an unread error would hide the next one.
class ErrorFrame : public BareContextTest {
protected:
    // Starts from the defaults so that just the two flags under test differ between cases. The
    // ASSERT inside returns from this helper alone; a test that calls it runs on after a failed
    // store, already marked as failed.
    void useSettings(bool verbose, bool readOnly) {
        vell3::Configuration config;
        config.setDefaults();
        config.Engine.IsLoggingVerbose = verbose;
        config.Engine.IsReadOnly = readOnly;
        ASSERT_TRUE(quorl::storeConfiguration(config));
    }
    // Filters the log down to lines containing "call failed", a part shared by the "Game call",
    // "Game AL call" and "Game ALC call" forms. Log order is kept, so back() is the newest
    // failure, and other messages do not disturb the counts.
    static std::vector<std::string> failureLines() {
        std::vector<std::string> found;
        for (const std::string& line : qvtest::config::loggedLines()) {
            if (line.find("call failed") != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
};

TEST_F(ErrorFrame, FirstErrorWinsUntilRead) {
    alListenerf(AL_DIRECTION, 1.0f);  // AL_INVALID_ENUM
    // This second failure must be dropped, not queued: the first read returns the enum error and
    // the next read finds the cell empty.
    alListenerf(AL_GAIN, -1.0f);      // AL_INVALID_VALUE
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    alcGetString(nullptr, 0x7777);  // ALC_INVALID_ENUM
    alcCloseDevice(nullptr);        // ALC_INVALID_DEVICE
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

// Fails on one side and reads the other side first. If both shared a cell, that first read would
// return the foreign code and also clear it, so the second expectation would fail too.
TEST_F(ErrorFrame, AlAndAlcCellsAreApart) {
    alcGetString(nullptr, 0x7777);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);

    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(ErrorFrame, WithoutCurrentContextEveryContextCallIsIllegalWhateverItsArguments) {
    ASSERT_TRUE(alcMakeContextCurrent(nullptr));
    // The context is no longer current but still exists, so its listener can be read directly to
    // prove that the refused calls changed nothing.
    const float before = context->shared.listener.gain;
    float out = 5.0f;
    float ring[8];
    // Mixes valid calls with ones that have a bad enum, value or pointer. With a current context,
    // alListenerf(AL_DIRECTION, ...) gives AL_INVALID_ENUM; here the missing context has to win
    // over that.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"alListenerf bad enum", [] { alListenerf(AL_DIRECTION, -1.0f); }},
        {"alListenerf valid", [] { alListenerf(AL_GAIN, 0.25f); }},
        {"alListenerfv null", [] { alListenerfv(AL_POSITION, nullptr); }},
        {"alGetListenerf null", [] { alGetListenerf(AL_GAIN, nullptr); }},
        {"alGetListenerf", [&] { alGetListenerf(AL_GAIN, &out); }},
        {"alEnable", [] { alEnable(0); }},
        {"alDopplerFactor bad", [] { alDopplerFactor(-5.0f); }},
        {"alDistanceModel bad", [] { alDistanceModel(1); }},
        {"alGetFloatv null", [] { alGetFloatv(AL_DOPPLER_FACTOR, nullptr); }},
        {"foldback bad mode", [&] { alRequestFoldbackStart(0, 1, 1, ring, nullptr); }},
        {"foldback stop", [] { alRequestFoldbackStop(); }},
        {"alGenSources negative", [] { alGenSources(-1, nullptr); }},
        {"alEffecti", [] { alEffecti(1, AL_EFFECT_TYPE, AL_EFFECT_REVERB); }},
    };
    for (const auto& [what, call] : calls) {
        // Without this, an error left by the previous call would satisfy the check for a call that
        // reported nothing.
        clearErrors();
        call();
        EXPECT_EQ(alGetError(), AL_INVALID_OPERATION) << what;
    }
    // The getter left its output at the 5.0 set beforehand, and the valid gain of 0.25 did not
    // reach the listener.
    EXPECT_EQ(out, 5.0f);
    EXPECT_EQ(context->shared.listener.gain, before);
    EXPECT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 0.0f);
}

TEST_F(ErrorFrame, BufferCallsNeedNoContext) {
    ASSERT_TRUE(alcMakeContextCurrent(nullptr));
    ALuint name = 0;
    alGenBuffers(1, &name);
    const std::int16_t samples[4] = {1, 2, 3, 4};
    alBufferData(name, AL_FORMAT_MONO16, samples, sizeof samples, 22050);
    ALint frequency = 0;
    alGetBufferi(name, AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 22050);
    // One read covers the three calls above, because the first error stays until it is read.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alBufferi(name, AL_FREQUENCY, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alDeleteBuffers(1, &name);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(name));
}

TEST_F(ErrorFrame, VersionQueryWritesTheProductNumbersAndSkipsNullPointers) {
    int major = 0, minor = 0, patch = 0;
    qvsGetVersion(&major, &minor, &patch);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(patch, 4);
    // Overwrites the 7 from the first query, so the check below passes only if the second query
    // writes the value again.
    minor = -1;
    qvsGetVersion(nullptr, &minor, nullptr);
    EXPECT_EQ(minor, 7);
}

TEST_F(ErrorFrame, AlcRefusalsAreLoggedOnlyWhenVerboseAndWritable) {
    struct Case {
        bool verbose;
        bool readOnly;
        bool logged;
    };
    // A line needs verbose logging and a writable configuration together; switching off either
    // condition silences it. The error code is set in all three cases.
    for (const Case c :
         {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        useSettings(c.verbose, c.readOnly);
        // The log keeps growing across the cases, so each one compares against its own starting
        // count.
        const std::size_t before = failureLines().size();
        alcGetString(nullptr, 0x7777);
        EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_ENUM);
        const std::vector<std::string> lines = failureLines();
        if (c.logged) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(),
                      "E Quenvaris: Game ALC call failed: Unknown param in alcGetString().");
        } else {
            EXPECT_EQ(lines.size(), before) << c.verbose << c.readOnly;
        }
    }
}

TEST_F(ErrorFrame, AlArgumentFailuresAreRecordedButNeverLogged) {
    useSettings(true, false);
    alListenerf(AL_GAIN, -1.0f);
    alGetProcAddress("alcOpenDevice");  // unknown names are logged, with no error
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    const std::vector<std::string> lines = failureLines();
    // Exactly one line, from the failed name lookup, shows that the refused gain logged nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "E Quenvaris: Game call failed: Unsupported function 'alcOpenDevice' could not be found.");
}

TEST_F(ErrorFrame, TheFirstFailureLineLoadsTheStoredConfiguration) {
    vell3::Configuration config;
    config.setDefaults();
    config.Engine.IsLoggingVerbose = true;
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(config)));
    // Drops the configuration held in memory after the XML has been written, so the refused call
    // below has to load it before it can decide about logging.
    quorl::resetConfigurationStateForTests();
    {
        // The lock lives in its own block, so this thread has let go of the mutex before it calls
        // into the driver.
        slib::MutexLock lock(quorl::configurationMutex());
        ASSERT_FALSE(quorl::isConfigurationLoaded());
    }
    alcCaptureStart(nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);
    {
        slib::MutexLock lock(quorl::configurationMutex());
        EXPECT_TRUE(quorl::isConfigurationLoaded());
    }
    const std::vector<std::string> lines = failureLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "E Quenvaris: Game ALC call failed: Capture is not supported in alcCaptureStart().");
}

void ignoreEvent(ALenum, ALsizei) {}

TEST_F(ErrorFrame, AnExceptionInsideACallBecomesIllegalCallAndFreesTheLocks) {
    useSettings(true, false);
    // Two blocks of 64 stereo frames: 2 * 64 * 2 = 256 floats. They start at 1.0 so that clearing
    // to 0 is visible.
    std::vector<float> ring(2 * 64 * 2, 1.0f);
    alRequestFoldbackStart(AL_FOLDBACK_MODE_STEREO, 2, 64, ring.data(), ignoreEvent);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(ring[5], 0.0f);  // an accepted request clears the ring
    // The first request is still active, so this one is refused; the text of the exception ends up
    // in the log line.
    alRequestFoldbackStart(AL_FOLDBACK_MODE_STEREO, 2, 64, ring.data(), ignoreEvent);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    const std::vector<std::string> lines = failureLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "E Quenvaris: Game AL call failed: Foldback is already running.");

    // Another thread gets through the API mutex.
    std::future<ALenum> other = std::async(std::launch::async, [] { return alGetError(); });
    // The call runs on a second thread because a thread that already holds a recursive mutex could
    // enter it again, and a lock left behind would go unnoticed.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), AL_NO_ERROR);
    // Foldback was given a pointer into ring, so it is stopped before the vector goes out of
    // scope.
    alRequestFoldbackStop();
}

}  // namespace
