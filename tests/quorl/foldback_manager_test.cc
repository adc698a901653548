// ctest-label: threads
// Foldback capture: the ring, its events on the task-queue thread, the
// down-mix weights and the refused requests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foldback_events.h"
#include "quorl/al_values.h"
#include "quorl/foldback_manager.h"
#include "slib/exceptions.h"
#include "slib/task_queue.h"

namespace {

using quorl::FoldbackManager;
using quorl::RenderOutputBlock;
using namespace foldbacktest;

// The events once `count` of them have arrived (or after a time-out).
std::vector<Event> eventsAfter(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(eventsMutex);
            if (events.size() >= count || std::chrono::steady_clock::now() > end) {
                return events;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::atomic<bool> drained{false};
void markDrained(std::int32_t, std::int32_t) { drained = true; }

// Waits until every event posted so far has run: the queue runs them in
// posting order.
void drainTaskQueue() {
    drained = false;
    slib::globalTaskQueue().enqueue(new FoldbackManager::FoldbackEvent(markDrained, 0, 0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!drained && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class Foldback : public ::testing::Test {
protected:
    // Managers of earlier tests post STOP when they are destroyed.
    void SetUp() override {
        drainTaskQueue();
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.clear();
    }

    // A 512-frame block of a 16-channel field: W, Y and X are ramps that
    // tell frames apart; the other channels hold a value the down-mix must
    // never pick up.
    static void fill(RenderOutputBlock& block, std::uint32_t frames, float base) {
        block.resize(frames, 16);
        for (std::uint32_t c = 0; c < 16; ++c) {
            for (std::uint32_t f = 0; f < frames; ++f) {
                block.soundField.channels[c][f] = 1000.0f;
            }
        }
        for (std::uint32_t f = 0; f < frames; ++f) {
            block.soundField.channels[0][f] = base + static_cast<float>(f);
            block.soundField.channels[1][f] = 0.5f * static_cast<float>(f);
            block.soundField.channels[3][f] = -0.25f * static_cast<float>(f);
        }
    }
};

TEST_F(Foldback, TwoRingBlocksPerRenderBlockGiveBlockZeroAndOneEveryTime) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 256, -1.0f);
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), record);
    EXPECT_EQ(ring, std::vector<float>(512, 0.0f));
    RenderOutputBlock block;
    fill(block, 512, 0.0f);
    for (int i = 0; i < 3; ++i) {
        manager.processFoldback(block);
    }
    const std::vector<Event> got = eventsAfter(7);
    const std::vector<Event> expected = {{AL_FOLDBACK_EVENT_START, 0}, {AL_FOLDBACK_EVENT_BLOCK, 0},
                                         {AL_FOLDBACK_EVENT_BLOCK, 1}, {AL_FOLDBACK_EVENT_BLOCK, 0},
                                         {AL_FOLDBACK_EVENT_BLOCK, 1}, {AL_FOLDBACK_EVENT_BLOCK, 0},
                                         {AL_FOLDBACK_EVENT_BLOCK, 1}};
    EXPECT_EQ(got, expected);
    for (std::uint32_t f = 0; f < 512; f += 37) {
        EXPECT_FLOAT_EQ(ring[f], 0.2820948f * static_cast<float>(f)) << f;
    }
}

TEST_F(Foldback, ALongRingBlockCarriesItsFillPositionAcrossRenderBlocks) {
    FoldbackManager manager;
    std::vector<float> ring(3 * 1000);
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 3, 1000, ring.data(), record);
    RenderOutputBlock block;
    // The events in posting order after each render block: the queue runs
    // them in that order, so waiting for the expected count and finding no
    // more shows which block posted them.
    const std::size_t expectedCount[] = {1, 2, 2, 3, 3, 4};
    for (int b = 0; b < 6; ++b) {
        fill(block, 512, static_cast<float>(b * 512));  // W = the running frame number
        manager.processFoldback(block);
        EXPECT_EQ(eventsAfter(expectedCount[b]).size(), expectedCount[b]) << b;
    }
    const std::vector<Event> got = eventsAfter(4);
    // START, then BLOCK 0 in the second render block (frame 999), BLOCK 1 in
    // the fourth (frame 1999), BLOCK 2 in the sixth (frame 2999).
    const std::vector<Event> expected = {{AL_FOLDBACK_EVENT_START, 0},
                                         {AL_FOLDBACK_EVENT_BLOCK, 0},
                                         {AL_FOLDBACK_EVENT_BLOCK, 1},
                                         {AL_FOLDBACK_EVENT_BLOCK, 2}};
    EXPECT_EQ(got, expected);
    // 3072 frames went in: frames 3000..3071 wrapped onto ring frames 0..71.
    for (std::size_t i = 0; i < 3000; i += 97) {
        const std::size_t frame = i < 72 ? 3000 + i : i;
        EXPECT_FLOAT_EQ(ring[i], 0.2820948f * static_cast<float>(frame)) << i;
    }
    // The next render block continues at ring frame 0 of block 0.
    fill(block, 512, 3072.0f);
    manager.processFoldback(block);
    EXPECT_FLOAT_EQ(ring[72], 0.2820948f * 3072.0f);  // frame 3072 - 3000
}

TEST_F(Foldback, StereoDownMixWeighsWXAndYAndAddsTheDialogue) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 2 * 512);
    manager.requestStart(AL_FOLDBACK_MODE_STEREO, 2, 512, ring.data(), record);
    RenderOutputBlock block;
    fill(block, 512, 10.0f);
    block.dialogueWritten = true;
    for (std::uint32_t f = 0; f < 512; ++f) {
        block.dialogue.data[f] = 0.125f * static_cast<float>(f % 7);
    }
    manager.processFoldback(block);
    for (std::uint32_t f = 0; f < 512; f += 13) {
        const double d = 0.125 * (f % 7);
        const double w = 10.0 + f + d;
        const double y = 0.5 * f;  // centred dialogue: no side part
        const double x = -0.25 * f;
        const double left = 0.2820948 * w - 0.008003309 * x - 0.12319265 * y;
        const double right = 0.2820948 * w - 0.008003309 * x + 0.12319265 * y;
        EXPECT_NEAR(ring[2 * f], left, 1e-5 * (1 + std::fabs(left))) << f;
        EXPECT_NEAR(ring[2 * f + 1], right, 1e-5 * (1 + std::fabs(right))) << f;
    }
    // The block the decoder stage saw is left as it was.
    EXPECT_EQ(block.soundField.channels[0][5], 15.0f);
    EXPECT_EQ(block.soundField.channels[1][6], 3.0f);
}

TEST_F(Foldback, DialogueAloneIsCentredInTheStereoDownMix) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 2 * 512);
    manager.requestStart(AL_FOLDBACK_MODE_STEREO, 2, 512, ring.data(), record);
    RenderOutputBlock block;
    block.resize(512, 4);
    block.soundField.clear();
    block.dialogueWritten = true;
    for (std::uint32_t f = 0; f < 512; ++f) {
        block.dialogue.data[f] = 1.0f;
    }
    manager.processFoldback(block);
    for (std::uint32_t f = 0; f < 512; f += 31) {
        EXPECT_FLOAT_EQ(ring[2 * f], 0.2820948f) << f;
        EXPECT_FLOAT_EQ(ring[2 * f + 1], 0.2820948f) << f;
    }
}

TEST_F(Foldback, AUnitSourceInFrontGivesEqualChannelsOfOnePointZeroFourNineOneFour) {
    // The field of a unit plane wave from straight ahead: W = 3.5449078,
    // X = -6.1399603 (the Condon-Shortley sign), Y = 0.
    FoldbackManager manager;
    std::vector<float> stereo(2 * 2 * 512);
    manager.requestStart(AL_FOLDBACK_MODE_STEREO, 2, 512, stereo.data(), record);
    RenderOutputBlock block;
    block.resize(512, 4);
    block.soundField.clear();
    for (std::uint32_t f = 0; f < 512; ++f) {
        block.soundField.channels[0][f] = 3.5449078f;
        block.soundField.channels[3][f] = -6.1399603f;
    }
    manager.processFoldback(block);
    EXPECT_NEAR(stereo[100], 1.04914, 1e-5);
    EXPECT_NEAR(stereo[101], 1.04914, 1e-5);

    FoldbackManager monoManager;
    std::vector<float> mono(2 * 512);
    monoManager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 512, mono.data(), record);
    monoManager.processFoldback(block);
    EXPECT_NEAR(mono[100], 1.0, 1e-5);
}

TEST_F(Foldback, StopPostsStopAtTheNextBlockAndWritesNothing) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 300);
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 300, ring.data(), record);
    RenderOutputBlock block;
    fill(block, 512, 1.0f);
    manager.processFoldback(block);  // START, BLOCK 0, 212 frames into block 1
    manager.requestStop();
    EXPECT_TRUE(manager.isRunning());
    fill(block, 512, 5000.0f);
    manager.processFoldback(block);
    EXPECT_FALSE(manager.isRunning());
    const std::vector<Event> expected = {
        {AL_FOLDBACK_EVENT_START, 0}, {AL_FOLDBACK_EVENT_BLOCK, 0}, {AL_FOLDBACK_EVENT_STOP, 0}};
    EXPECT_EQ(eventsAfter(3), expected);
    EXPECT_EQ(ring[300 + 212], 0.0f);  // the stopping block wrote nothing
    // A new start is accepted and begins at block 0 again.
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 300, ring.data(), record);
    manager.processFoldback(block);
    EXPECT_EQ(eventsAfter(5).back(), Event(AL_FOLDBACK_EVENT_BLOCK, 0));
}

// The application asks for capture and watches its state while the render
// thread captures block after block: every start is seen running and every
// stop is seen taking effect.
TEST_F(Foldback, StartAndStopSeenFromTheApplicationWhileBlocksRender) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 256);
    std::atomic<bool> done{false};
    std::thread render([&] {
        RenderOutputBlock block;
        fill(block, 64, 1.0f);
        while (!done) {
            manager.processFoldback(block);
            std::this_thread::yield();
        }
    });
    const auto within10s = [&](bool running) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (manager.isRunning() != running) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    };
    for (int round = 0; round < 20; ++round) {
        manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), record);
        EXPECT_TRUE(within10s(true)) << round;
        manager.requestStop();
        EXPECT_TRUE(within10s(false)) << round;
    }
    done = true;
    render.join();
}

TEST_F(Foldback, AStopBeforeCaptureBeganReturnsToIdleWithoutEvents) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 64);
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 64, ring.data(), record);
    manager.requestStop();
    RenderOutputBlock block;
    fill(block, 512, 1.0f);
    manager.processFoldback(block);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(ring[0], 0.0f);
    // Another manager's START, posted later, is the first event to arrive:
    // the queue runs events in posting order, so the first posted none.
    FoldbackManager other;
    std::vector<float> otherRing(2 * 64);
    other.requestStart(AL_FOLDBACK_MODE_MONO, 2, 64, otherRing.data(), record);
    other.processFoldback(block);
    EXPECT_EQ(eventsAfter(1).front(), Event(AL_FOLDBACK_EVENT_START, 0));
}

TEST_F(Foldback, ASecondStartIsRefusedUntilTheFirstHasStopped) {
    FoldbackManager manager;
    std::vector<float> ring(2 * 64);
    manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 64, ring.data(), record);
    // Refused before the first START was posted...
    EXPECT_THROW(manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 64, ring.data(), record),
                 slib::BadStateException);
    RenderOutputBlock block;
    fill(block, 64, 1.0f);
    manager.processFoldback(block);
    // ...and while capturing, and while a stop is pending.
    EXPECT_THROW(manager.requestStart(AL_FOLDBACK_MODE_STEREO, 2, 64, ring.data(), record),
                 slib::BadStateException);
    manager.requestStop();
    try {
        manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 64, ring.data(), record);
        ADD_FAILURE() << "accepted while the stop is pending";
    } catch (const slib::BadStateException& e) {
        EXPECT_STREQ(e.what(), "Foldback is already running.");
    }
}

TEST_F(Foldback, RefusesRingsThatCannotBeAddressed) {
    FoldbackManager manager;
    std::vector<float> ring(16);
    struct Case {
        std::int32_t mode, count, length;
        bool withBuffer, withCallback;
    };
    const Case refused[] = {
        {AL_FOLDBACK_MODE_MONO, 1, 8, true, true},            // fewer than two blocks
        {AL_FOLDBACK_MODE_MONO, -2, 8, true, true},           // negative count
        {AL_FOLDBACK_MODE_MONO, 2, 0, true, true},            // empty blocks
        {AL_FOLDBACK_MODE_MONO, 2, -8, true, true},           // negative length
        {AL_FOLDBACK_MODE_MONO, 65536, 65536, true, true},    // 2^32 floats
        {AL_FOLDBACK_MODE_STEREO, 32768, 32768, true, true},  // 2^31 floats in stereo
        {AL_FOLDBACK_MODE_MONO, 0x7FFFFFFF, 0x7FFFFFFF, true, true},
        {0x4103, 2, 8, true, true},  // no such mode
        {AL_FOLDBACK_MODE_MONO, 2, 8, false, true},
        {AL_FOLDBACK_MODE_MONO, 2, 8, true, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.count) + " x " +
                     std::to_string(c.length));
        EXPECT_THROW(
            manager.requestStart(c.mode, c.count, c.length, c.withBuffer ? ring.data() : nullptr,
                                 c.withCallback ? record : nullptr),
            slib::BadParameterException);
        EXPECT_FALSE(manager.isRequested());
    }
    manager.requestStart(AL_FOLDBACK_MODE_STEREO, 2, 4, ring.data(), record);
    EXPECT_TRUE(manager.isRequested());
}

TEST_F(Foldback, DestroyingACapturingManagerPostsStop) {
    std::vector<float> ring(2 * 600);
    {
        FoldbackManager manager;
        manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 600, ring.data(), record);
        RenderOutputBlock block;
        fill(block, 512, 1.0f);
        manager.processFoldback(block);
    }
    const std::vector<Event> expected = {{AL_FOLDBACK_EVENT_START, 0}, {AL_FOLDBACK_EVENT_STOP, 0}};
    EXPECT_EQ(eventsAfter(2), expected);
}

// The exit handlers shut the process's queue down while the render thread may
// still capture: the events are dropped and capture goes on without a throw.
TEST(FoldbackDeathTest, AfterTheQueueIsShutDownEventsAreDroppedQuietly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            slib::globalTaskQueue().shutdown(slib::TaskQueue::kWaitForever);
            std::vector<float> ring(2 * 256);
            FoldbackManager manager;
            manager.requestStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), record);
            RenderOutputBlock block;
            block.resize(512, 16);
            try {
                manager.processFoldback(block);
                manager.requestStop();
                manager.processFoldback(block);
            } catch (...) {
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
