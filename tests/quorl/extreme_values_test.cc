// ctest-label: threads
// The whole engine on the capture device with the largest finite parameters
// that the API accepts, and with a fault that keeps producing undefined audio:
// the first plays on (clipped and limited) without a restart, the second
// restarts once and is then muted instead of restarting in a loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace {

using namespace enginetest;

// Two seconds of audio at the default rate, in 512-frame blocks.
constexpr std::uint64_t kTwoSecondsOfBlocks = 2 * 48000 / 512 + 1;

std::size_t countLines(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(),
        [&](const std::string& l) { return l.compare(0, start.size(), start) == 0; }));
}

// The largest magnitude of the last `frames` frames of the capture (as a
// fraction of full scale), and whether any of them is the full-scale negative
// code that a sample that is not a number becomes.
struct Tail {
    double peak = 0.0;
    bool fullScaleNegative = false;
};

Tail captureTail(const std::string& path, std::size_t samples) {
    const std::vector<std::int32_t> all = pipetest::readCapture(path);
    Tail tail;
    const std::size_t begin = all.size() > samples ? all.size() - samples : 0;
    for (std::size_t i = begin; i < all.size(); ++i) {
        tail.peak = std::max(tail.peak, std::abs(all[i] / 2147483648.0));
        tail.fullScaleNegative |= all[i] == std::numeric_limits<std::int32_t>::min();
    }
    return tail;
}

class ExtremeValues : public EngineFixture {
protected:
    void playForTwoSeconds(quorl::ServerThread& thread) {
        const std::uint64_t start = thread.getBlockCount();
        ASSERT_TRUE(waitFor([&] { return thread.getBlockCount() > start + kTwoSecondsOfBlocks; },
                            std::chrono::milliseconds(60000)));
    }
};

TEST_F(ExtremeValues, FiniteExtremesPlayOnWithoutARestart) {
    struct Case {
        const char* what;
        float listenerGain;
        float sourcePosition;    // on every axis
        float listenerPosition;  // on every axis
    };
    const Case cases[] = {
        {"listener gain 1e30", 1e30f, 0.0f, 0.0f},
        {"listener gain FLT_MAX", FLT_MAX, 0.0f, 0.0f},
        {"source and listener at the far corners", 1.0f, FLT_MAX, -FLT_MAX},
        {"both at once", 1e30f, -FLT_MAX, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorl::resetConfigurationStateForTests();
        storeDocument(engineConfiguration(3));
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        const std::uint32_t name = playConstant(*context, 0.25f, 0.0f, 0.0f, -1.0f);
        {
            slib::MutexLock api(quorl::apiMutex());
            slib::MutexLock parameters(context->parameterMutex);
            quorl::Source& source = context->shared.sourceOf(name);
            source.minGain = 1.0f;  // heard at full level however far away
            for (int k = 0; k < 3; ++k) {
                source.location[k] = c.sourcePosition == 0.0f && k == 2 ? -1.0f : c.sourcePosition;
                context->shared.listener.position[k] = c.listenerPosition;
            }
            source.paramsDirty = true;
            context->shared.listener.gain = c.listenerGain;
        }
        playForTwoSeconds(*thread);
        const std::uint64_t setUps = thread->getSetUpCount();
        destroyContext(context);

        EXPECT_EQ(setUps, 1u);
        const std::vector<std::string> lines = loggedLines();
        EXPECT_EQ(countLines(lines, "E Quenvaris: Scheduling restart because of undefined audio"),
                  0u);
        // The last second plays: loud, but never a sample that was not a number.
        const Tail tail = captureTail(capture, 48000 * 2);
        EXPECT_GT(tail.peak, 0.1);
        EXPECT_FALSE(tail.fullScaleNegative);
    }
}

// A fault that persists (a looping buffer of NaN samples) restarts the chain
// once; the blocks it spoils afterwards are muted, not restarted for, and the
// log says so once.
TEST_F(ExtremeValues, UndefinedAudioThatPersistsRestartsOnceAndIsMuted) {
    storeDocument(engineConfiguration(2));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    // A second of good audio first, for the capture to keep.
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > kTwoSecondsOfBlocks / 2; }));
    playConstant(*context, std::numeric_limits<float>::quiet_NaN(), 0, 0, -1);
    playForTwoSeconds(*thread);
    const std::uint64_t setUps = thread->getSetUpCount();
    const std::uint64_t blocks = thread->getBlockCount();
    destroyContext(context);

    EXPECT_EQ(setUps, 2u);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_EQ(countLines(lines, "E Quenvaris: Scheduling restart because of undefined audio."), 1u);
    EXPECT_EQ(countLines(lines, "I Quenvaris: Diagnostics:\n"), 1u);
    EXPECT_EQ(countLines(lines,
                         "E Quenvaris: Undefined audio persists after a restart; "
                         "muting it instead of restarting again."),
              1u);
    EXPECT_EQ(countLines(lines, "E Quenvaris: [Suppressing further errors.]"), 0u);
    // What is muted is silence, not the full-scale code of a NaN.
    const Tail tail = captureTail(capture, 48000 * 2);
    EXPECT_EQ(tail.peak, 0.0);
    // The restart reopened the capture device; the file still holds the
    // whole session (two channels of the stereo layout), all but the few
    // blocks that were still ahead of the play position at each close.
    EXPECT_GE(pipetest::readCapture(capture).size(), 2u * 512 * (blocks - 16));
}

}  // namespace
