// ctest-label: threads
// AL calls against a context whose render thread runs: foldback end to end,
// and buffers deleted with no current context while a source still plays
// them.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "render_support.h"

namespace {

using apitest::RenderingTest;

// Foldback events as the task-queue thread delivers them.
struct EventLog {
    // Guards events, which recordEvent appends to on the task-queue thread while the test thread
    // reads them through copy().
    std::mutex mutex;
    std::vector<std::pair<ALenum, ALsizei>> events;

    // Returns a snapshot by value, so the caller can walk it without holding the mutex while
    // further events arrive.
    std::vector<std::pair<ALenum, ALsizei>> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Takes the mutex through copy(), so a caller must not already hold it: std::mutex is not
    // recursive.
    std::size_t count(ALenum kind) {
        std::size_t n = 0;
        for (const auto& e : copy())
            n += e.first == kind ? 1 : 0;
        return n;
    }
};

// Never destroyed: the task-queue thread may deliver an event after a test.
EventLog& eventLog() {
    static EventLog* const log = new EventLog();
    return *log;
}

// The callback signature carries no user pointer, so events go to the one process-wide log.
void recordEvent(ALenum event, ALsizei value) {
    EventLog& log = eventLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.events.emplace_back(event, value);
}

void ignoreEvent(ALenum, ALsizei) {}

class AlRendering : public RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        // The log outlives each test, so leftovers would upset the counts. A late event may still
        // arrive here, hence the lock.
        std::lock_guard<std::mutex> lock(log.mutex);
        log.events.clear();
    }
    EventLog& log = eventLog();
};

TEST_F(AlRendering, FoldbackOfASourceOnTheLeft) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_EQ(engineContext().getBlockSize(), 256);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    playConstant(0.5f, -1.0f, 0.0f, 0.0f);  // OpenAL x points right

    // Two blocks of 256 stereo frames make 1024 floats. The fill is equal in both channels, so a
    // ring left unwritten fails the left against right comparison below.
    std::vector<float> ring(2 * 256 * 2, 7.0f);
    alRequestFoldbackStart(AL_FOLDBACK_MODE_STEREO, 2, 256, ring.data(), recordEvent);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    // Six blocks go round the two-block ring three times, so both halves have been overwritten.
    ASSERT_TRUE(enginetest::waitFor([&] { return log.count(AL_FOLDBACK_EVENT_BLOCK) >= 6; }));
    alRequestFoldbackStop();
    ASSERT_TRUE(enginetest::waitFor([&] { return log.count(AL_FOLDBACK_EVENT_STOP) == 1; }));

    const auto events = log.copy();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events.front(), std::make_pair(ALenum{AL_FOLDBACK_EVENT_START}, ALsizei{0}));
    EXPECT_EQ(events.back(), std::make_pair(ALenum{AL_FOLDBACK_EVENT_STOP}, ALsizei{0}));
    // The first and last events are checked above. Event 1 must name block (1 - 1) % 2 = 0, event
    // 2 block 1, event 3 block 0 again.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, AL_FOLDBACK_EVENT_BLOCK) << i;
        EXPECT_EQ(events[i].second, static_cast<ALsizei>((i - 1) % 2))
            << i;  // blocks in ring order
    }
    double left = 0.0, right = 0.0;
    for (std::size_t frame = 0; frame < ring.size() / 2; ++frame) {
        // Samples are interleaved, left at even indexes and right at odd ones.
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
    // Most rows break one rule. "mode before null" breaks several and expects the enum error, so
    // the mode is checked first. A ring of 3 x 170 = 510 frames falls just short of two 256-frame
    // render blocks. 65536 x 65537 leaves 65536 when cut to 32 bits, which would look large
    // enough, so the product must be checked in a wider type.
    for (const Case c :
         {Case{"mode", AL_FOLDBACK_EVENT_START, 2, 256, true, true, AL_INVALID_ENUM},
          Case{"mode before null", 0, 2, 256, false, false, AL_INVALID_ENUM},
          Case{"one block", AL_FOLDBACK_MODE_MONO, 1, 1024, true, true, AL_INVALID_VALUE},
          Case{"ring below two render blocks", AL_FOLDBACK_MODE_MONO, 3, 170, true, true,
               AL_INVALID_VALUE},
          Case{"null buffer", AL_FOLDBACK_MODE_MONO, 2, 256, false, true, AL_INVALID_VALUE},
          Case{"null callback", AL_FOLDBACK_MODE_MONO, 2, 256, true, false, AL_INVALID_VALUE},
          Case{"length -1", AL_FOLDBACK_MODE_STEREO, 2, -1, true, true, AL_INVALID_VALUE},
          Case{"negative length", AL_FOLDBACK_MODE_MONO, 4, -256, true, true, AL_INVALID_VALUE},
          Case{"product wraps 32 bits", AL_FOLDBACK_MODE_MONO, 65536, 65537, true, true,
               AL_INVALID_VALUE},
          Case{"ring beyond 2^31 floats", AL_FOLDBACK_MODE_STEREO, 2, 0x40000000, true, true,
               AL_INVALID_VALUE}}) {
        alRequestFoldbackStart(c.mode, c.count, c.length, c.buffer ? ring.data() : nullptr,
                               c.callback ? ignoreEvent : nullptr);
        // Reading the error also clears it, so each row starts without one.
        EXPECT_EQ(alGetError(), c.error) << c.what;
    }
    EXPECT_EQ(ring[0], 7.0f);  // nothing written
    EXPECT_EQ(ring[4095], 7.0f);

    // 2 x 256 = 512 frames is exactly two render blocks, so it is accepted. The same request is
    // then refused because the first is still active.
    alRequestFoldbackStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), ignoreEvent);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alRequestFoldbackStart(AL_FOLDBACK_MODE_MONO, 2, 256, ring.data(), ignoreEvent);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    alRequestFoldbackStop();
    // Stopping with nothing active records no error.
    alRequestFoldbackStop();
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlRendering, BuffersDeletedWithoutACurrentContextWhileTheyPlay) {
    // Long blocks with many sources on one buffer: most of the render
    // thread's time is spent reading it, so a buffer freed while the render
    // copy still names it is read after the free (AddressSanitizer).
    ASSERT_NE(create(nullptr, 4096), nullptr);
    // Even rounds delete the buffer and odd rounds replace its data.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(alcMakeContextCurrent(context));
        const ALuint buffer = constantBuffer(0.01f, 48000);
        std::vector<std::uint32_t> sources;
        for (int i = 0; i < 48; ++i)
            sources.push_back(playOn(buffer, static_cast<float>(i % 7) - 3.0f, 0.0f, -1.0f));
        ASSERT_TRUE(waitBlocks(2));
        // The sources go first, because a buffer attached to a source cannot be deleted. The
        // render copy may still name the buffer after this.
        deleteSources(sources);
        ASSERT_TRUE(alcMakeContextCurrent(nullptr));
        if (round % 2 == 0) {
            alDeleteBuffers(1, &buffer);
            EXPECT_FALSE(alIsBuffer(buffer));
        } else {
            // Replacing the data of such a buffer, the same way.
            const std::vector<float> fresh(512, 0.1f);
            alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, fresh.data(), 512 * 4, 48000);
        }
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        // Gives the render thread time to read a stale pointer within the round that caused it.
        ASSERT_TRUE(waitBlocks(2));
    }
}

TEST_F(AlRendering, ApplicationThreadsCallAtOnceWhileTheContextRenders) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    playConstant(0.25f, 1.0f, 0.0f, 0.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value, since the thread outlives the iteration.
        threads.emplace_back([t] {
            const std::vector<std::int16_t> samples(256, 100);
            for (int i = 0; i < 150; ++i) {
                alListener3f(AL_POSITION, static_cast<float>(i), 0.0f, static_cast<float>(t));
                alListenerf(AL_GAIN, 0.5f + 0.001f * static_cast<float>(i));
                alDopplerFactor(1.0f + static_cast<float>(t));
                float gain = 0.0f;
                alGetListenerf(AL_GAIN, &gain);
                ALuint buffer = 0;
                alGenBuffers(1, &buffer);
                alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 512, 22050);
                // Replaces the 256 samples just uploaded (512 bytes) with 128.
                alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 256, 22050);
                alDeleteBuffers(1, &buffer);
                // Runs at i = 0, 50 and 100. Suspensions from different threads may overlap, but
                // each thread ends its own, so blocks can go on after the joins.
                if (i % 50 == 0) {
                    alcSuspendContext(alcGetCurrentContext());
                    alListenerf(AL_GAIN, 1.0f);
                    alcProcessContext(alcGetCurrentContext());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_TRUE(waitBlocks(2));
}

}  // namespace
