#pragma once
// A whole engine in one test process: a private settings root with a copy of
// the project's format library, a device table with one capture device on
// the virtual clock, a stored configuration, and helpers that play sources
// and read the driver's log ring.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe_test_support.h"
#include "quorl/al_values.h"
#include "quorl/context.h"
#include "quorl/process_state.h"
#include "quorl/server_thread.h"
#include "slib/registry_store.h"
#include "vell3core/config/config_test_helpers.h"

namespace enginetest {

namespace ds = platform::dsound;
using qvtest::config::loggedLines;

inline const std::string kBuiltLibrary = std::string(QV_BUILD_DIR) + "/library";

// The configuration the tests store: the layout follows the speaker setting.
inline vell3::Configuration engineConfiguration(int order, bool verbose = true) {
    vell3::Configuration config;
    config.setDefaults();
    config.UseDirectSoundAutoselect = true;
    config.Engine.Order = order;
    config.Engine.IsLoggingVerbose = verbose;
    return config;
}

inline void storeDocument(const vell3::Configuration& config) {
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(config)));
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

inline bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& l : lines) {
        if (l.compare(0, start.size(), start) == 0) {
            return true;
        }
    }
    return false;
}

// How long a test waits for an event of a running engine before it calls it
// missing. Generous on purpose: a loaded machine may be many times slower
// than an idle one, and how fast things happen is measured by benchmarks,
// not asserted by tests.
inline constexpr std::chrono::milliseconds kEventCeiling{60000};

// Waits up to `limit` for `done`, polling every few milliseconds.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = kEventCeiling) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::resetConfigurationStateForTests();
        previousRating = hcml::performance::setRatingSource(qvtest::config::fastRating);
        ds::clearInjectedFailures();
        // The library is written when transforms are generated, so each test
        // works on its own copy.
        library = root.path() + "/library";
        std::filesystem::create_directory(library);
        for (const auto& entry : std::filesystem::directory_iterator(kBuiltLibrary)) {
            if (entry.is_regular_file()) {
                std::filesystem::copy_file(entry.path(),
                                           library + "/" + entry.path().filename().string());
            }
        }
        setLibraryPath(library + "/quenvaris.afl");
        capture = root.path() + "/capture.wav";
        useDevice("type=wav; name=Capture; clock=virtual; path=" + capture);
        pipetest::setSpeakerSetting(ds::kSpeakerStereo);
    }
    void TearDown() override {
        ds::clearInjectedFailures();
        hcml::performance::setRatingSource(previousRating);
        quorl::resetConfigurationStateForTests();
    }

    static void setLibraryPath(const std::string& path, const char* value = "/Formats/AFL") {
        slib::RegistryStore("Corvane", 0).write(value, path);
    }
    static void useDevice(const std::string& line) { pipetest::setDeviceTable(line + "\n"); }

    // What alcCreateContext does around the start, with the locks it holds.
    std::unique_ptr<quorl::Context> createContext(double frequency = -1.0) {
        slib::MutexLock lifecycle(quorl::contextLifecycleMutex());
        slib::MutexLock api(quorl::apiMutex());
        std::unique_ptr<quorl::Context> context(new quorl::Context(0));
        context->startRendering(pool, frequency, 25.0);
        return context;
    }
    // What alcDestroyContext does: the API mutex is released before the join.
    void destroyContext(std::unique_ptr<quorl::Context>& context) {
        slib::MutexLock lifecycle(quorl::contextLifecycleMutex());
        context->destroy();
        slib::MutexLock api(quorl::apiMutex());
        context.reset();
    }

    // A playing (by default looping) mono float source at (x, y, z) in OpenAL axes, on a
    // buffer of constant samples; returns its name.
    std::uint32_t playConstant(quorl::Context& context, float value, float x, float y, float z,
                               std::uint32_t frames = 4096, bool looping = true) {
        slib::MutexLock api(quorl::apiMutex());
        const std::uint32_t bufferName = pool.createBuffer();
        const std::vector<float> samples(frames, value);
        quorl::replaceBufferDataDeferred(pool, bufferName, AL_FORMAT_MONO_FLOAT32, samples.data(),
                                         frames * 4, true, 48000.0f, context.shared.releaseList);
        slib::MutexLock parameters(context.parameterMutex);
        const std::uint32_t name = context.shared.createSource();
        quorl::Source& source = context.shared.sourceOf(name);
        quorl::Buffer* buffer = pool.bufferOf(bufferName);
        source.queueBuffers(&buffer, 1);
        source.looping = looping;
        source.location[0] = x;
        source.location[1] = y;
        source.location[2] = z;
        source.paramsDirty = true;
        source.play(source);
        return name;
    }

    qvtest::ScopedSettingsRoot root;
    std::string library;
    std::string capture;
    quorl::BufferPool pool;
    hcml::performance::RatingSource previousRating = nullptr;
};

}  // namespace enginetest
