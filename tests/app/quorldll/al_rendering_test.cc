// ctest-label: threads
// AL calls against a context whose render thread runs: foldback end to end,
// and buffers deleted with no current context while a source still plays
// them.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "render_support.h"

namespace {

using apitest::RenderingTest;

// Foldback events as the task-queue thread delivers them.
struct EventLog {
    std::mutex mutex;
    std::vector<std::pair<ALenum, ALsizei>> events;

    std::vector<std::pair<ALenum, ALsizei>> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::size_t count(ALenum kind) {
        std::size_t n = 0;
        for (const auto& e : copy())
            n += e.first == kind ? 1 : 0;
        return n;
    }
};

EventLog* eventLog = nullptr;

void recordEvent(ALenum event, ALsizei value) {
    std::lock_guard<std::mutex> lock(eventLog->mutex);
    eventLog->events.emplace_back(event, value);
}

class AlRendering : public RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        eventLog = &log;
    }
    void TearDown() override {
        RenderingTest::TearDown();  // the destroyed context posts nothing later
        eventLog = nullptr;
    }
    EventLog log;
};

TEST_F(AlRendering, FoldbackOfASourceOnTheLeft) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_EQ(engineContext().getBlockSize(), 256);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    playConstant(0.5f, -1.0f, 0.0f, 0.0f);  // OpenAL x points right

    std::vector<float> ring(2 * 256 * 2, 7.0f);
    alRequestFoldbackStart(AL_FOLDBACK_MODE_STEREO, 2, 256, ring.data(), recordEvent);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ASSERT_TRUE(enginetest::waitFor([&] { return log.count(AL_FOLDBACK_EVENT_BLOCK) >= 6; }));
    alRequestFoldbackStop();
    ASSERT_TRUE(enginetest::waitFor([&] { return log.count(AL_FOLDBACK_EVENT_STOP) == 1; }));

    const auto events = log.copy();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events.front(), std::make_pair(ALenum{AL_FOLDBACK_EVENT_START}, ALsizei{0}));
    EXPECT_EQ(events.back(), std::make_pair(ALenum{AL_FOLDBACK_EVENT_STOP}, ALsizei{0}));
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, AL_FOLDBACK_EVENT_BLOCK) << i;
        EXPECT_EQ(events[i].second, static_cast<ALsizei>((i - 1) % 2)) << i;  // blocks in ring order
    }
    double left = 0.0, right = 0.0;
    for (std::size_t frame = 0; frame < ring.size() / 2; ++frame) {
        left += ring[2 * frame] * ring[2 * frame];
        right += ring[2 * frame + 1] * ring[2 * frame + 1];
    }
    EXPECT_GT(left, 0.0);
    EXPECT_GT(left, 4.0 * right);
}

TEST_F(AlRendering, FoldbackRequestsAreChecked) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    std::vector<float> ring(4096, 7.0f);
    struct Case {
        const char* what;
        ALenum mode;
        ALsizei count;
        ALsizei length;
        bool buffer;
        bool callback;
        ALenum error;
    };
    for (const Case c : {Case{"mode", AL_FOLDBACK_EVENT_START, 2, 256, true, true, AL_INVALID_ENUM},
                         Case{"mode before null", 0, 2, 256, false, false, AL_INVALID_ENUM},
                         Case{"one block", AL_FOLDBACK_MODE_MONO, 1, 1024, true, true, AL_INVALID_VALUE},
                         Case{"ring below two render blocks", AL_FOLDBACK_MODE_MONO, 3, 170, true, true, AL_INVALID_VALUE},
                         Case{"null buffer", AL_FOLDBACK_MODE_MONO, 2, 256, false, true, AL_INVALID_VALUE},
                         Case{"null callback", AL_FOLDBACK_MODE_MONO, 2, 256, true, false, AL_INVALID_VALUE},
                         Case{"length -1", AL_FOLDBACK_MODE_STEREO, 2, -1, true, true, AL_INVALID_VALUE},
                         Case{"negative length", AL_FOLDBACK_MODE_MONO, 4, -256, true, true, AL_INVALID_VALUE},
                         Case{"product wraps 32 bits", AL_FOLDBACK_MODE_MONO, 65536, 65537, true, true, AL_INVALID_VALUE},
                         Case{"ring beyond 2^31 floats", AL_FOLDBACK_MODE_STEREO, 2, 0x40000000, true, true,
                              AL_INVALID_VALUE}}) {
        alRequestFoldbackStart(c.mode, c.count, c.length, c.buffer ? ring.data() : nullptr,
                               c.callback ? recordEvent : nullptr);
        EXPECT_EQ(alGetError(), c.error) << c.what;
    }
    EXPECT_EQ(ring[0], 7.0f);  // nothing written
    EXPECT_EQ(ring[4095], 7.0f);

    alRequestFoldbackStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), recordEvent);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alRequestFoldbackStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), recordEvent);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    alRequestFoldbackStop();
    alRequestFoldbackStop();
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlRendering, BuffersDeletedWithoutACurrentContextWhileTheyPlay) {
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    ALuint buffer = 0;
    const std::uint32_t source = playConstant(0.25f, 0.0f, 0.0f, -1.0f, &buffer);
    ASSERT_TRUE(waitBlocks(3));
    {
        // The application deletes the source; the render copy still plays
        // its queue until the next merge.
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(engineContext().parameterMutex);
        engineContext().shared.sourceOf(source).markDeleted();
    }
    ASSERT_TRUE(alcMakeContextCurrent(nullptr));
    alDeleteBuffers(1, &buffer);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(buffer));
    // The render thread goes on safely (AddressSanitizer watches the reads).
    EXPECT_TRUE(waitBlocks(6));

    // Replacing data of a buffer that only the render copy names, the same way.
    ALuint second = 0;
    const std::uint32_t other = playConstant(0.25f, 0.0f, 0.0f, -1.0f, &second);
    ASSERT_TRUE(waitBlocks(3));
    {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(engineContext().parameterMutex);
        engineContext().shared.sourceOf(other).markDeleted();
    }
    const std::vector<float> fresh(512, 0.1f);
    alBufferData(second, AL_FORMAT_MONO_FLOAT32, fresh.data(), 512 * 4, 48000);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_TRUE(waitBlocks(6));
    alDeleteBuffers(1, &second);
}

}  // namespace
