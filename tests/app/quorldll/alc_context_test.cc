// ctest-label: threads
// Context creation and destruction through the exported functions, with the
// render thread running on the capture device's virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "render_support.h"

namespace {

using apitest::RenderingTest;
using apitest::threadCount;

class AlcContext : public RenderingTest {
protected:
    // Threads that end (a joined render thread, an idle helper) leave the
    // task list a moment later, later still on a busy machine; waits for the
    // count with the engine tests' generous ceiling (a count that never
    // settles still fails).
    static bool settlesAt(int count) {
        return enginetest::waitFor([&] { return threadCount() == count; });
    }
};

TEST_F(AlcContext, CreateStartsRenderingAndDestroyStopsIt) {
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // not made current
    ALCdevice* device = alcOpenDevice(nullptr);
    EXPECT_EQ(alcGetContextsDevice(context), device);
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_TRUE(waitBlocks(3));
    EXPECT_FALSE(alcCloseDevice(device));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_DEVICE);

    ASSERT_TRUE(alcMakeContextCurrent(context));
    ALCcontext* const stale = context;
    destroy();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // The destroyed context's handle is refused by every call that takes one.
    EXPECT_FALSE(alcMakeContextCurrent(stale));
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    EXPECT_EQ(alcGetContextsDevice(stale), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    alcSuspendContext(stale);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    alcProcessContext(stale);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    alcDestroyContext(stale);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_CONTEXT);
    EXPECT_TRUE(alcCloseDevice(device));
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    alListenerf(AL_GAIN, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    const std::vector<std::string> lines = enginetest::loggedLines();
    EXPECT_TRUE(enginetest::hasLine(lines, "I Quenvaris: Stopped Quenvaris."));
}

TEST_F(AlcContext, TwentyCyclesLeaveTheThreadCountWhereItBegan) {
    // One cycle first: process-wide helpers (the task queue) start once.
    ASSERT_NE(create(), nullptr);
    destroy();
    const int before = threadCount();
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(create(), nullptr) << i;
        ASSERT_GT(threadCount(), before);
        destroy();
    }
    EXPECT_TRUE(settlesAt(before)) << threadCount() << " threads, " << before << " before";
}

TEST_F(AlcContext, AFailedSetUpLeavesNoContextAndTheNextCreationSucceeds) {
    setLibraryPath("");
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_EQ(quorl::theDevice().context, nullptr);
    // Once process-wide helpers have started, a failed start leaves no
    // thread behind.
    const int before = threadCount();
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_TRUE(settlesAt(before)) << threadCount() << " threads, " << before << " before";
    EXPECT_TRUE(enginetest::hasLine(
        enginetest::loggedLines(),
        "E Quenvaris: Game ALC call failed: Failed to start: No format library is configured. "
        "Register one with: qvlibbuild --register FILE (the build writes "
        "build/library/quenvaris.afl)."));
    setLibraryPath(library + "/quenvaris.afl");
    EXPECT_NE(create(), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

TEST_F(AlcContext, SyncIsRefusedAndStartsNothing) {
    const int before = threadCount();
    const ALCint sync[] = {ALC_FREQUENCY, 44100, ALC_SYNC, 1, 0};
    EXPECT_EQ(create(sync), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_TRUE(settlesAt(before)) << threadCount() << " threads, " << before << " before";
    EXPECT_EQ(quorl::theDevice().context, nullptr);
    const ALCint noSync[] = {ALC_SYNC, 0, 0};
    EXPECT_NE(create(noSync), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
}

TEST_F(AlcContext, AttributesOutOfRangeAreIgnored) {
    const ALCint attributes[] = {ALC_FREQUENCY,
                                 0,
                                 ALC_REFRESH,
                                 -5,
                                 ALC_DEFAULT_FILTER_ORDER,
                                 2,
                                 ALC_DEFAULT_FILTER_ORDER,
                                 3,
                                 0x7777,
                                 12,
                                 0};
    ASSERT_NE(create(attributes), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_NO_ERROR);
    ALCint order = 0;
    alcGetIntegerv(alcOpenDevice(nullptr), ALC_DEFAULT_FILTER_ORDER, 1, &order);
    EXPECT_EQ(order, 2);
    // A second context is refused and the first keeps rendering.
    EXPECT_EQ(alcCreateContext(alcOpenDevice(nullptr), nullptr), nullptr);
    EXPECT_EQ(alcGetError(nullptr), ALC_INVALID_VALUE);
    EXPECT_TRUE(waitBlocks(2));
}

TEST_F(AlcContext, AProgramThatExitsWithItsContextAliveEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            ALCcontext* alive = create();
            if (alive == nullptr || !alcMakeContextCurrent(alive))
                std::exit(3);
            playConstant(0.5f, 1.0f, 0.0f, 0.0f);
            waitBlocks(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Ends at all (a hang would leave the death test waiting); how fast is
    // not this test's business.
    EXPECT_LT(std::chrono::steady_clock::now() - start, enginetest::kEventCeiling);
}

}  // namespace
