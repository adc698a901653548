// ctest-label: threads
// Foldback through a running engine: the ring receives the down-mix of what
// the render thread renders, and the callback runs on the task-queue thread.

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "foldback_events.h"

namespace {

using namespace enginetest;
using namespace foldbacktest;

std::size_t countOf(std::int32_t event) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    std::size_t n = 0;
    for (const Event& e : events) {
        n += e.first == event ? 1 : 0;
    }
    return n;
}

class EngineFoldback : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.clear();
    }

    // Captures `blocks` ring blocks of 256 frames of one source at (x, y, z)
    // and returns the last full ring block. The ring is read after STOP has
    // arrived, when the render thread no longer writes it.
    std::vector<float> captureOf(std::int32_t mode, float x, float y, float z) {
        storeDocument(engineConfiguration(3));
        std::unique_ptr<quorl::Context> context = createContext();
        playConstant(*context, 1.0f, x, y, z);
        const std::size_t channels = mode == AL_FOLDBACK_MODE_STEREO ? 2 : 1;
        std::vector<float> ring(2 * 256 * channels);
        {
            slib::MutexLock api(quorl::apiMutex());
            context->foldback.requestStart(mode, 2, 256, ring.data(), record);
        }
        // Filter and listener gains have settled long before 40 blocks.
        EXPECT_TRUE(waitFor([] { return countOf(AL_FOLDBACK_EVENT_BLOCK) >= 40; }));
        {
            slib::MutexLock api(quorl::apiMutex());
            context->foldback.requestStop();
        }
        EXPECT_TRUE(waitFor([] { return countOf(AL_FOLDBACK_EVENT_STOP) == 1; }));
        destroyContext(context);
        std::lock_guard<std::mutex> lock(eventsMutex);
        EXPECT_EQ(events.front(), Event(AL_FOLDBACK_EVENT_START, 0));
        // Every render block of 512 frames fills ring blocks 0 and 1 in turn.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i],
                      Event(AL_FOLDBACK_EVENT_BLOCK, static_cast<std::int32_t>((i - 1) % 2)));
        }
        EXPECT_EQ(events.back(), Event(AL_FOLDBACK_EVENT_STOP, 0));
        return ring;
    }
};

TEST_F(EngineFoldback, AUnitSourceInFrontGivesEqualLeftAndRight) {
    const std::vector<float> ring = captureOf(AL_FOLDBACK_MODE_STEREO, 0, 0, -1);
    for (std::size_t f = 0; f < 512; f += 31) {
        EXPECT_NEAR(ring[2 * f], 1.04914, 1e-4) << f;
        EXPECT_NEAR(ring[2 * f + 1], 1.04914, 1e-4) << f;
    }
}

TEST_F(EngineFoldback, MonoCarriesTheOmnidirectionalPart) {
    const std::vector<float> ring = captureOf(AL_FOLDBACK_MODE_MONO, 0, 0, -1);
    for (std::size_t f = 0; f < 512; f += 31) {
        EXPECT_NEAR(ring[f], 1.0, 1e-4) << f;
    }
}

TEST_F(EngineFoldback, ASourceOnTheLeftIsLouderOnTheLeft) {
    const std::vector<float> ring = captureOf(AL_FOLDBACK_MODE_STEREO, -1, 0, 0);
    // W = 3.5449078, Y = -6.1399603: left 1 + 0.756404, right 1 - 0.756404.
    EXPECT_NEAR(ring[100], 1.756404, 1e-4);
    EXPECT_NEAR(ring[101], 0.243596, 1e-4);
}

}  // namespace
